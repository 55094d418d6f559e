// The wavetable: one cycle of the selected waveform, built by additive
// synthesis from a HarmonicTable row and read by the voice renderer with
// linear interpolation; and beside it the lookup table the fast renderers
// read, derived from it.
#pragma once

#include <cstdint>

#include "harmonic_table.h"

// Entries of a wavetable. Entries 0 to 255 hold the cycle; 256 and 257 are
// read by the interpolation (position 256 in place of a wrapped entry 0) and
// MUST hold 0: the table is cleared once and the build never writes past
// entry 255. Nothing reads further, so nothing further is kept.
inline constexpr int kCycleLength = 256;
inline constexpr int kWavetableLength = kCycleLength + 2;

// Sets every entry of the table to 0.
void clearWavetable(float* wavetable);

// Rebuilds entries 0 to 255 from the row that `wave` selects (waveformRow:
// outside 0 to 32 gives silence). Each entry starts again from 0 and adds
// sin(j * k * angleStep) * (A * 0.5) for k = 1 to 16 in double precision,
// rounded to float after every harmonic, so the bits do not depend on how
// many times or after what the table was built. With the stored angle step
// the sines come from harmonicSines(); any other angle takes 4096 sines.
void buildWavetable(float* wavetable, const HarmonicTable& table, float angleStep, int16_t wave);

// The same build for the stored angle step, with the sines of
// harmonicSines() passed in: what a process call uses, so that it never
// touches the table's first-use machinery.
void buildWavetable(float* wavetable, const HarmonicTable& table, const double* sines, int16_t wave);

// What one lookup reads, as the doubles the interpolation computes: for
// base entry n = 0..256, {t[n], t[n+1] - t[n]} (the difference taken in
// double and rounded as the formula rounds it). One aligned pair a lookup.
struct LookupTable {
    double pairs[kCycleLength + 1][2];  // read unaligned: the instance fixes no alignment
};

// Derives the lookup table from entries 0 to 257 of a wavetable; call it
// after every build.
void deriveLookupTable(const float* wavetable, LookupTable& lookup);
