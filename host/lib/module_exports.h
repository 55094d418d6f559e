// The exports of both interface generations, resolved from a library's own
// handle.
#pragma once

#include <cstdint>

#include "legacy_records.h"
#include "records.h"
#include "shared_library.h"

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
