#include "wavetable.h"

#include <cmath>

void clearWavetable(float* wavetable) {
    for (int j = 0; j < kWavetableLength; ++j) wavetable[j] = 0.0f;
}

void buildWavetable(float* wavetable, const HarmonicTable& table, float angleStep, int16_t wave) {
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
