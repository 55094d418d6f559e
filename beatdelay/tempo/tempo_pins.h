// The tempo module's pin numbers, as it describes its pins to a host: the
// one place they are written down. No dependencies, so that hosts, tests,
// benchmarks, fuzzers and the demo include it as it is. Never renumber.
#pragma once

#include <cstdint>

enum TempoPin : int32_t {
    PinBpm = 0,        // input stream, beats per minute
    PinQuantize = 1,   // input list, note value 0 ("1 note") to 6 ("1/64 note")
    PinDotted = 2,     // input list, 1 halves the delay time
    PinDelayTime = 3,  // output stream, seconds / 100
    TempoPinCount = 4,
};
