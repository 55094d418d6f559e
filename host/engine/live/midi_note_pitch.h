// The Pitch input value for a MIDI note: 1 V per octave on the host's scale
// of 1.0 = 10 V, so 0.1 per octave, with note 69 (A4, 440 Hz) at 0.5.
// The oscillator turns p into 440 * 2^(10 p - 5) Hz, so every note sounds
// at its equal-tempered frequency.
#pragma once

#include <cstdint>

// Computed in double, rounded once to the float that the pin carries.
float midiNotePitch(double note);

// The Pitch value's frequency as the oscillator computes it, for checks.
double pitchHertz(float pitch);
