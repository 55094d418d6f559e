// HarmonicTable: the 32 waveforms of the oscillator as rows of harmonic
// amplitudes, and the two scale constants stored beside them.
//
// Row r is the waveform whose Wave value is r (row 0 is silence, rows 1 to
// 32 are the Wave list's choices); column c is the amplitude of harmonic
// c + 1. The wavetable of a row is built from these by additive synthesis
// (wavetable.h).
#pragma once

#include <bit>
#include <cstdint>

inline constexpr int kWaveformRows = 33;  // rows 0 (silence) to 32
inline constexpr int kHarmonics = 16;     // harmonics 1 to 16

// Angle of one wavetable step for the fundamental: the float value of 2*pi
// (6.2831855) divided by 256, stored as a float. Rationale: the sines of the
// wavetable are taken at multiples of this float, not of the exact angle, so
// entry 128 of the sine is half the sine of float(pi), a tiny negative number.
inline constexpr float kAngleStep = std::bit_cast<float>(0x3CC90FDBu);  // 0.024543693
// Turns a phase in radians into a wavetable position: 256 / 2*pi as a float.
inline constexpr float kIndexScale = std::bit_cast<float>(0x4222F983u);  // 40.743664

struct HarmonicTable {
    float amplitude[kWaveformRows][kHarmonics];  // [row][harmonic - 1]
};

// The constants of every row, as the table is defined. Each value is the
// float nearest the decimal written (0.333 is not one third).
extern const HarmonicTable kHarmonicAmplitudes;

// Stores the two scale constants, then rows 0 to 32 in order.
void fillHarmonicTable(float& angleStep, float& indexScale, HarmonicTable& table);

// The row that a Wave value selects. Values outside 0 to 32 select row 0,
// silence, so that no value can read outside the table.
inline int waveformRow(int16_t wave) { return wave >= 0 && wave < kWaveformRows ? wave : 0; }
