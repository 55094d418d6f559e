// The wavetable: one cycle of the selected waveform, built by additive
// synthesis from a HarmonicTable row and read by the voice renderer with
// linear interpolation.
#pragma once

#include <cstdint>

#include "harmonic_table.h"

// Entries of a wavetable region. Entries 0 to 255 hold the cycle; 256 and
// 257 are read by the interpolation (position 256 in place of a wrapped
// entry 0) and MUST hold 0: the region is cleared once and the build never
// writes past entry 255. The rest of the region is cleared and never used.
inline constexpr int kWavetableLength = 16384;
inline constexpr int kCycleLength = 256;

// Sets every entry of the region to 0.
void clearWavetable(float* wavetable);

// Rebuilds entries 0 to 255 from the row that `wave` selects (waveformRow:
// outside 0 to 32 gives silence). Each entry starts again from 0 and adds
// sin(j * k * angleStep) * (A * 0.5) for k = 1 to 16 in double precision,
// rounded to float after every harmonic, so the bits do not depend on how
// many times or after what the table was built. 4096 sines: call it only
// when the Wave value changes.
void buildWavetable(float* wavetable, const HarmonicTable& table, float angleStep, int16_t wave);
