// The sines of every wavetable build, taken once per process.
//
// buildWavetable needs sin(j * k * angleStep) for j = 0..255 and k = 1..16:
// only the 4081 products m = j * k = 0..4080 occur, and each of them is the
// same double m * angleStep wherever it occurs. Taking those sines once turns
// a rebuild into 4096 multiply-adds, with the very bits of the 4096 sines.
#pragma once

#include "harmonic_table.h"

// m = 0 .. 255 * 16.
inline constexpr int kHarmonicSineCount = 255 * kHarmonics + 1;

// sin(double(m) * double(kAngleStep)) for m = 0 .. kHarmonicSineCount - 1.
// The table is computed once per process, when the library is loaded
// (about 4000 sines, before any export can be called), so no call into the
// library ever computes or waits for it, and nothing guards it. Not for use
// from another file's static initialisation.
const double* harmonicSines();
