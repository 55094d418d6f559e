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
// The first call computes them (thread-safe, about 4000 sines); every later
// call only returns the table. Rationale: open calls it and keeps the
// pointer, so that no process call ever pays for (or waits on) the first.
const double* harmonicSines();
