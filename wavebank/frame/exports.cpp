#include "exports.h"

#include "module_base.h"

extern "C" WAVEBANK_EXPORT int32_t getModuleProperties(int32_t index, ModuleProperties* record) noexcept {
    if (record == nullptr) return 0;
    record->interfaceVersion = kInterfaceVersion;
    if (index != 0) return 0;
    fillModuleProperties(*record);
    return 1;
}

extern "C" WAVEBANK_EXPORT HostBlock* makeModule(int32_t index, int32_t kind, HostCallback callback,
                                                 intptr_t hostData) noexcept {
    if (index != 0 || kind != kModuleKind) return nullptr;
    ModuleBase* module = createModule(callback, hostData);
    if (module == nullptr) return nullptr;
    return module->getHostBlock();
}
