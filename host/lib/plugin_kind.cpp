#include "plugin_kind.h"

PluginKind detectPluginKind(const SharedLibrary& library) {
    if (library.symbol("getModuleProperties") != nullptr && library.symbol("makeModule") != nullptr)
        return PluginKind::Module;
    if (library.symbol("main") != nullptr) return PluginKind::LegacyModule;
    throw LoadError(library.path(), "not a plug-in: exports neither getModuleProperties/makeModule nor main");
}

const char* pluginKindName(PluginKind kind) {
    switch (kind) {
    case PluginKind::Module: return "module";
    case PluginKind::LegacyModule: return "legacy module";
    }
    return "unknown";
}
