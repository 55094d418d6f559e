// The two functions a wavebank library exports, under these plain C names
// and in the platform's default C calling convention.
#pragma once

#include <cstdint>

#include "records.h"

// The library's one export marker. Windows builds name the exports in
// wavebank.def instead; ELF builds keep everything else hidden through
// wavebank.version as well.
#if defined(_WIN32)
#define WAVEBANK_EXPORT
#else
#define WAVEBANK_EXPORT __attribute__((visibility("default")))
#endif

extern "C" {

// Writes kInterfaceVersion into record.interfaceVersion for every index.
// Index 0 names the library's module: its texts are filled in and the
// result is 1. Any other index has no module: nothing else in the record is
// written and the result is 0. A null record yields 0.
WAVEBANK_EXPORT int32_t getModuleProperties(int32_t index, ModuleProperties* record) noexcept;

// Creates an instance of module 0 of kind kModuleKind and returns the address
// of its HostBlock, through which the host reaches it from then on. Null for
// any other index or kind and when the instance cannot be allocated; nothing
// stays allocated then. `callback` may be null; `hostData` is stored in the
// block and never read. The instance lives until the host sends OpClose.
WAVEBANK_EXPORT HostBlock* makeModule(int32_t index, int32_t kind, HostCallback callback, intptr_t hostData) noexcept;

}  // extern "C"
