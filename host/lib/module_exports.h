// The exports of both interface generations, resolved from a library's own
// handle.
#pragma once

#include <cstdint>

#include "legacy_records.h"
#include "records.h"
#include "shared_library.h"

extern "C" {
// Newer generation. Fills the host's record (interfaceVersion for every
// index; the texts for index 0 only) and answers 1 for a module index, else 0.
typedef int32_t (*GetModulePropertiesEntry)(int32_t index, ModuleProperties* record);
// Newer generation. Creates an instance; null for an index or kind it does
// not serve, or when it cannot allocate.
typedef HostBlock* (*MakeModuleEntry)(int32_t index, int32_t kind, HostCallback callback, intptr_t hostData);
}

struct ModuleExports {
    GetModulePropertiesEntry getModuleProperties = nullptr;
    MakeModuleEntry makeModule = nullptr;
};

// Both exports of the newer generation. Throws LoadError naming the file
// and the missing export.
ModuleExports resolveModuleExports(const SharedLibrary& library);

// The older generation's one export, by the name "main". Throws LoadError
// naming the file when it is missing.
LegacyMainEntry resolveLegacyMain(const SharedLibrary& library);
