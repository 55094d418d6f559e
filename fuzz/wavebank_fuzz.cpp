// wavebank_fuzz: the fuzz harness (fuzz_harness.h) on the wavebank plug-in
// file of this build, through the newer generation (module_fuzzing.h).
#include <cstdint>
#include <cstdlib>

#include "module_fuzzing.h"

#ifndef WAVEBANK_PATH
#error "WAVEBANK_PATH: the plug-in file to load"
#endif

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // WAVEBANK_FUZZ_PLUGIN names another plug-in file with the same pins to
    // fuzz instead (fuzz/planted holds one with a planted fault).
    const char* other = std::getenv("WAVEBANK_FUZZ_PLUGIN");
    FuzzHarness<ModuleFuzzing>::load(other != nullptr && *other != '\0' ? other : WAVEBANK_PATH);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    return FuzzHarness<ModuleFuzzing>::run(data, size);
}
