// LiteralOscillator: the oscillator's rendering written out step by step, in
// the most direct scalar form: every value a double until it is stored,
// rounding to an integer through the library's nearbyint, the Pitch clamp
// applied to the value only. It shares no code with the plug-in's renderer
// apart from the harmonic constants.
//
// Two uses: the benchmarks' baseline (the plug-in's renderer is measured
// against it in one run) and the tests' second opinion (for steps within
// [0, 2*pi) the plug-in MUST produce the same bits). It does not guard
// against steps outside that range; callers keep to it.
#pragma once

#include <bit>
#include <cmath>
#include <cstdint>
#include <vector>

#include "harmonic_table.h"

class LiteralOscillator {
public:
    explicit LiteralOscillator(float sampleRate = 44100.0f) : table_(16384, 0.0f) {
        invSampleRate_ = static_cast<float>(1.0 / static_cast<double>(sampleRate));
        build();
    }

    int16_t wave = 1;
    int16_t onOff = 1;
    int16_t unison = 0;

    void render(const float* pitchBuffer, const float* detuneBuffer, const float* syncBuffer, float* outputBuffer,
                int32_t start, int32_t count) {
        const float detuneStep =
            static_cast<float>(static_cast<double>(detuneBuffer[start]) * static_cast<double>(kDetune));
        if (wave != builtWave_) {
            builtWave_ = wave;
            build();
        }
        float p = pitchBuffer[start];
        if (p > kHighest) p = kHighest;
        if (p != lastPitch_ && !std::isnan(p)) {
            lastPitch_ = p;
            const double frequency = std::pow(2.0, static_cast<double>(p) * 10.0 - 5.0) * 440.0;
            phaseIncrement_ =
                static_cast<float>(frequency * static_cast<double>(invSampleRate_) * static_cast<double>(kTwo));
        }
        if (onOff != 1) {
            for (int32_t i = 0; i < count; ++i) outputBuffer[start + i] = 0.0f;
            return;
        }
        if (unison == 0) {
            for (int32_t i = 0; i < count; ++i) {
                advance(phase_[0], phaseIncrement_);
                const float s = syncBuffer[start + i];
                if (!(prevSync_ >= 0.0f) && s >= 0.0f) phase_[0] = 0.0f;
                prevSync_ = s;
                outputBuffer[start + i] = static_cast<float>(lookup(phase_[0]));
            }
        } else if (unison == 1) {
            const float d = detuneStep;
            const float d115 = static_cast<float>(static_cast<double>(d) * static_cast<double>(kNear));
            const float d13 = static_cast<float>(static_cast<double>(d) * static_cast<double>(kFar));
            const double pi = phaseIncrement_;
            const double steps[7] = {pi, pi + d, pi - d, pi + d115, pi - d115, pi + d13, pi - d13};
            for (int32_t i = 0; i < count; ++i) {
                advance(phase_[0], steps[0]);
                const float s = syncBuffer[start + i];
                if (!(prevSync_ >= 0.0f) && s >= 0.0f)
                    for (float& ph : phase_) ph = 0.0f;
                prevSync_ = s;
                double values[7];
                values[0] = static_cast<float>(lookup(phase_[0]));
                for (int v = 1; v <= 6; ++v) {
                    advance(phase_[v], steps[v]);
                    values[v] = v < 6 ? static_cast<double>(static_cast<float>(lookup(phase_[v]))) : lookup(phase_[v]);
                }
                double sum = 0.0;
                sum = values[6];
                for (int v = 5; v >= 0; --v) sum = sum + values[v];
                outputBuffer[start + i] = static_cast<float>(sum * static_cast<double>(kGain));
            }
        }
    }

    const std::vector<float>& table() const { return table_; }
    // Builds the table for `w` now, as a process call that sees a new Wave
    // value does (the rebuild baseline).
    void rebuild(int16_t w) {
        wave = w;
        builtWave_ = w;
        build();
    }

private:
    static constexpr float kHighest = std::bit_cast<float>(0x3F733333u);
    static constexpr float kTwo = std::bit_cast<float>(0x40C90FDBu);
    static constexpr float kDetune = std::bit_cast<float>(0x3A83126Fu);
    static constexpr float kNear = std::bit_cast<float>(0x3F933333u);
    static constexpr float kFar = std::bit_cast<float>(0x3FA66666u);
    static constexpr float kGain = std::bit_cast<float>(0x3EA8F5C3u);
    static constexpr float kStep = std::bit_cast<float>(0x3CC90FDBu);
    static constexpr float kScale = std::bit_cast<float>(0x4222F983u);

    void build() {
        const int row = builtWave_ >= 0 && builtWave_ <= 32 ? builtWave_ : 0;
        for (int j = 0; j < 256; ++j) {
            table_[j] = 0.0f;
            for (int k = 1; k <= 16; ++k) {
                const double term = std::sin(static_cast<double>(j * k) * static_cast<double>(kStep)) *
                                    (static_cast<double>(kHarmonicAmplitudes.amplitude[row][k - 1]) * 0.5);
                table_[j] = static_cast<float>(static_cast<double>(table_[j]) + term);
            }
        }
    }
    static void advance(float& phase, double step) {
        const double a = step + static_cast<double>(phase);
        phase = static_cast<float>(a);
        if (a >= static_cast<double>(kTwo)) phase = static_cast<float>(a - static_cast<double>(kTwo));
    }
    double lookup(float phase) const {
        const float x = static_cast<float>(static_cast<double>(phase) * static_cast<double>(kScale));
        const double n = std::nearbyint(static_cast<double>(x));
        const double f = static_cast<double>(x) - n;
        const int index = static_cast<int>(n);
        return static_cast<double>(table_[index]) +
               (static_cast<double>(table_[index + 1]) - static_cast<double>(table_[index])) * f;
    }

    std::vector<float> table_;
    int16_t builtWave_ = 1;
    float lastPitch_ = -20.0f;
    float prevSync_ = 0.0f;
    float phaseIncrement_ = 0.0f;
    float phase_[7] = {};
    float invSampleRate_;
};
