// The oscillator module tests' instance: the one wavebank rig
// (tests/support/wavebank_rig.h), with buffers long enough to measure a
// pitch, no detune, and the pins wired after OpOpen, as a host that adds
// the module and then patches it.
#pragma once

#include "wavebank_rig.h"

// Short names for the oscillator's own pin numbers.
constexpr OscillatorPin Pitch = PinPitch, Wave = PinWave, Sync = PinSync, Detune = PinDetune, Unison = PinUnison,
                        OnOff = PinOnOff, Output = PinOutput;

inline WavebankSetup moduleSetup() {
    WavebankSetup setup;
    setup.length = 8192;
    setup.detune = 0.0f;
    setup.wiring = Wiring::AfterOpen;
    return setup;
}
