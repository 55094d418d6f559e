#include "module_exports.h"

ModuleExports resolveModuleExports(const SharedLibrary& library) {
    ModuleExports exports;
    exports.getModuleProperties = library.function<GetModulePropertiesEntry>("getModuleProperties");
    exports.makeModule = library.function<MakeModuleEntry>("makeModule");
    if (exports.getModuleProperties == nullptr) throw LoadError(library.path(), "no export getModuleProperties");
    if (exports.makeModule == nullptr) throw LoadError(library.path(), "no export makeModule");
    return exports;
}

LegacyMainEntry resolveLegacyMain(const SharedLibrary& library) {
    const auto main = library.function<LegacyMainEntry>("main");
    if (main == nullptr) throw LoadError(library.path(), "no export main");
    return main;
}
