// The oscillator's pin numbers, as it describes its pins to a host: the one
// place they are written down. No dependencies, so that hosts, tests,
// benchmarks, fuzzers and the demo include it as it is. Never renumber.
#pragma once

#include <cstdint>

enum OscillatorPin : int32_t {
    PinPitch = 0,   // input stream, 1 volt per octave
    PinWave = 1,    // input list, waveform 1 to 32
    PinSync = 2,    // input stream, restarts the waveform on a rising edge
    PinDetune = 3,  // input stream, unison detune
    PinUnison = 4,  // input list, 0 off, 1 on
    PinOnOff = 5,   // input list, 1 on, 0 off (sleep)
    PinOutput = 6,  // output stream
    OscillatorPinCount = 7,
};
