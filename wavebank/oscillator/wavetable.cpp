#include "wavetable.h"

#include <bit>
#include <cmath>

#include "harmonic_sines.h"

void clearWavetable(float* wavetable) {
    for (int j = 0; j < kWavetableLength; ++j) wavetable[j] = 0.0f;
}

void buildWavetable(float* wavetable, const HarmonicTable& table, const double* sines, int16_t wave) {
    const float* amplitude = table.amplitude[waveformRow(wave)];
    double halves[kHarmonics];
    for (int k = 1; k <= kHarmonics; ++k) halves[k - 1] = static_cast<double>(amplitude[k - 1]) * 0.5;
    for (int j = 0; j < kCycleLength; ++j) {
        float entry = 0.0f;
        // sines[j * k] is sin(double(j * k) * double(angleStep)), the very
        // double the definition takes; the sum keeps its order and roundings.
        for (int k = 1; k <= kHarmonics; ++k)
            entry = static_cast<float>(static_cast<double>(entry) + sines[j * k] * halves[k - 1]);
        wavetable[j] = entry;
    }
}

void buildWavetable(float* wavetable, const HarmonicTable& table, float angleStep, int16_t wave) {
    if (std::bit_cast<uint32_t>(angleStep) == std::bit_cast<uint32_t>(kAngleStep)) {
        buildWavetable(wavetable, table, harmonicSines(), wave);
        return;
    }
    const float* amplitude = table.amplitude[waveformRow(wave)];
    const double step = angleStep;
    for (int j = 0; j < kCycleLength; ++j) {
        float entry = 0.0f;
        for (int k = 1; k <= kHarmonics; ++k) {
            // j * k is an exact integer; the angle uses the stored float step.
            const double term =
                std::sin(static_cast<double>(j * k) * step) * (static_cast<double>(amplitude[k - 1]) * 0.5);
            entry = static_cast<float>(static_cast<double>(entry) + term);
        }
        wavetable[j] = entry;
    }
}

void deriveLookupTable(const float* wavetable, LookupTable& lookup) {
    for (int n = 0; n <= kCycleLength; ++n) {
        const double base = wavetable[n];
        lookup.pairs[n][0] = base;
        lookup.pairs[n][1] = static_cast<double>(wavetable[n + 1]) - base;
    }
}
