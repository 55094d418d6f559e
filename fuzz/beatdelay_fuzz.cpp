// beatdelay_fuzz: the fuzz harness (fuzz_harness.h) on the beatdelay plug-in
// file of this build, through the older generation (legacy_fuzzing.h).
#include <cstdint>

#include "legacy_fuzzing.h"

#ifndef BEATDELAY_PATH
#error "BEATDELAY_PATH: the plug-in file to load"
#endif

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    FuzzHarness<LegacyFuzzing>::load(BEATDELAY_PATH);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    return FuzzHarness<LegacyFuzzing>::run(data, size);
}
