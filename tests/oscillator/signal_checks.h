// Measurements on rendered samples that do not depend on how the oscillator
// computes them: bit digests, frequency from zero crossings, and the
// amplitude of a harmonic by a direct Fourier sum.
#pragma once

#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <vector>

inline uint32_t bitsOf(float value) { return std::bit_cast<uint32_t>(value); }

// FNV-1a (64 bit) over the bit patterns of the samples, little end first, so
// that equal digests mean equal bits on every target.
inline uint64_t digestOf(const float* samples, std::size_t count, uint64_t digest = 0xcbf29ce484222325ull) {
    for (std::size_t i = 0; i < count; ++i) {
        const uint32_t bits = bitsOf(samples[i]);
        for (int part = 0; part < 4; ++part) {
            digest ^= (bits >> (8 * part)) & 0xffu;
            digest *= 0x100000001b3ull;
        }
    }
    return digest;
}
inline uint64_t digestOf(const std::vector<float>& samples) { return digestOf(samples.data(), samples.size()); }

// Frequency in Hz from the upward zero crossings, each placed by linear
// interpolation between the two samples around it: (crossings - 1) periods
// between the first and the last. 0 when there are fewer than two.
inline double measuredFrequency(const std::vector<float>& samples, double sampleRate) {
    double first = -1.0, last = -1.0;
    int crossings = 0;
    for (std::size_t i = 1; i < samples.size(); ++i) {
        const double a = samples[i - 1], b = samples[i];
        if (a < 0.0 && b >= 0.0) {
            const double at = static_cast<double>(i - 1) + (-a) / (b - a);
            if (crossings == 0) first = at;
            last = at;
            ++crossings;
        }
    }
    if (crossings < 2) return 0.0;
    return (crossings - 1) * sampleRate / (last - first);
}

// Sine and cosine coefficients of cycle frequency `bin` over the whole
// stretch: samples ~ b * sin(2 pi bin i / N) + a * cos(2 pi bin i / N).
struct Coefficients {
    double sine;
    double cosine;
    double magnitude() const { return std::hypot(sine, cosine); }
};
inline Coefficients fourierAt(const float* samples, std::size_t count, int bin) {
    const double pi = std::acos(-1.0);
    double s = 0.0, c = 0.0;
    for (std::size_t i = 0; i < count; ++i) {
        const double angle = 2.0 * pi * static_cast<double>(bin) * static_cast<double>(i) / static_cast<double>(count);
        s += samples[i] * std::sin(angle);
        c += samples[i] * std::cos(angle);
    }
    return {2.0 * s / static_cast<double>(count), 2.0 * c / static_cast<double>(count)};
}
