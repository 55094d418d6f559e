// The voice renderer on its own: pitch conversion, phase advance, lookup,
// sync and the two loops, without the frame.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <iterator>
#include <limits>
#include <random>
#include <vector>

#include "harmonic_table.h"
#include "signal_checks.h"
#include "voice_renderer.h"
#include "wavetable.h"

namespace {

constexpr double kTwoPiD = kTwoPi;
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

struct Tables {
    Tables(int16_t wave) : wavetable(kWavetableLength, 0.0f) {
        float angleStep = 0.0f, indexScale = 0.0f;
        fillHarmonicTable(angleStep, indexScale, harmonics);
        buildWavetable(wavetable.data(), harmonics, angleStep, wave);
    }
    WaveSource source() const { return {wavetable.data(), kIndexScale}; }
    HarmonicTable harmonics{};
    std::vector<float> wavetable;
};

TEST(PitchConversion, HalfIs440HzAndEveryTenthDoubles) {
    const float inv = inverseOf(44100.0f);
    EXPECT_EQ(inv, 1.0f / 44100.0f);
    // 440 * inv * 2*pi in double, rounded once.
    EXPECT_EQ(phaseIncrementOf(0.5f, inv), static_cast<float>(440.0 * inv * kTwoPiD));
    const struct {
        float pitch;
        double hz;
    } cases[] = {{0.0f, 13.75}, {0.3f, 110.0}, {0.4f, 220.0},
                 {0.5f, 440.0}, {0.6f, 880.0}, {0.95f, 440.0 * std::pow(2.0, 4.5)}};
    for (const auto& c : cases) {
        const double hz = phaseIncrementOf(c.pitch, inv) / kTwoPiD * 44100.0;
        EXPECT_NEAR(hz / c.hz, 1.0, 1e-6) << "pitch " << c.pitch;
    }
}

TEST(PitchConversion, ClampAppliesAboveTheHighestPitchOnly) {
    EXPECT_EQ(clampPitch(0.96f), 0.95f);
    EXPECT_EQ(clampPitch(kInf), 0.95f);
    EXPECT_EQ(clampPitch(0.95f), 0.95f);
    EXPECT_EQ(clampPitch(0.9f), 0.9f);
    EXPECT_EQ(clampPitch(-kInf), -kInf);
    EXPECT_TRUE(std::isnan(clampPitch(kNaN)));
}

TEST(PitchConversion, DetuneStepIsAThousandthRoundedToFloat) {
    EXPECT_EQ(detuneStepOf(1.0f), 0.001f);
    EXPECT_EQ(detuneStepOf(-3.0f), static_cast<float>(-3.0 * static_cast<double>(0.001f)));
}

TEST(PhaseAdvance, TheWrapTestsTheUnroundedSum) {
    // a just below 2*pi rounds to the float 2*pi but is not wrapped.
    EXPECT_EQ(advancePhase(6.0f, kTwoPiD - 6.0 - 1e-9), kTwoPi);
    // a just at or above 2*pi is wrapped, once.
    EXPECT_EQ(advancePhase(6.0f, kTwoPiD - 6.0), 0.0f);
    EXPECT_EQ(advancePhase(6.0f, kTwoPiD - 6.0 + 1e-9), static_cast<float>((kTwoPiD - 6.0 + 1e-9 + 6.0) - kTwoPiD));
    EXPECT_EQ(advancePhase(1.0f, 0.25), 1.25f);
    EXPECT_EQ(advancePhase(kTwoPi, 0.5), static_cast<float>(0.5 + kTwoPiD - kTwoPiD));
}

TEST(PhaseAdvance, AFloatStepAdvancesToTheSameBitsAsItsDouble) {
    // Voice 0 adds its float step in float; that must equal rounding the
    // double sum, for tiny, ordinary and near-2*pi phases and steps.
    std::mt19937 random(2120);
    std::uniform_int_distribution<uint32_t> phaseBits(0, std::bit_cast<uint32_t>(kTwoPi));
    std::uniform_int_distribution<uint32_t> stepBits(0, std::bit_cast<uint32_t>(kTwoPi) - 1);
    for (int i = 0; i < 2000000; ++i) {
        const float phase = std::bit_cast<float>(phaseBits(random));
        const float step = std::bit_cast<float>(stepBits(random));
        ASSERT_EQ(bitsOf(advancePhaseByFloat(phase, step)), bitsOf(advancePhase(phase, step)))
            << "phase " << phase << " step " << step;
    }
}

TEST(PhaseAdvance, StepsOutsideTheCycleComeBackIntoIt) {
    const double steps[] = {-0.5, -7.0, -1e3, -1e30, 7.0, 13.0, 1e3, 1e30, 1e300, kInf, -kInf, kNaN};
    const float starts[] = {0.0f, 0.1f, 3.0f, kTwoPi};
    for (double step : steps) {
        for (float start : starts) {
            float phase = start;
            for (int i = 0; i < 50; ++i) {
                phase = advancePhase(phase, step);
                ASSERT_GE(phase, 0.0f) << "step " << step << " from " << start;
                ASSERT_LE(phase, kTwoPi) << "step " << step << " from " << start;
            }
        }
    }
    // Not a number and infinities restart the voice at 0; a finite phase
    // keeps its place in the cycle.
    EXPECT_EQ(advancePhase(1.0f, kNaN), 0.0f);
    EXPECT_EQ(advancePhase(1.0f, kInf), 0.0f);
    EXPECT_EQ(advancePhase(1.0f, -kInf), 0.0f);
    EXPECT_NEAR(advancePhase(0.1f, -0.5), 0.1 - 0.5 + kTwoPiD, 1e-6);
    EXPECT_NEAR(advancePhase(0.1f, 100.0), std::fmod(0.1 + 100.0, kTwoPiD), 1e-5);
    EXPECT_NEAR(advancePhase(0.1f, -100.0), std::fmod(0.1 - 100.0, kTwoPiD) + kTwoPiD, 1e-5);
}

TEST(Lookup, BaseEntryIsTheNearestAndTiesGoToEven) {
    // A table of squares and a scale of 1, so the position is the phase.
    std::vector<float> squares(258);
    for (int j = 0; j < 258; ++j) squares[j] = static_cast<float>(j * j);
    const struct {
        float position;
        double value;
    } cases[] = {
        {10.25f, 100.0 + 21.0 * 0.25},  // t[10] + (t[11] - t[10]) * 0.25
        {10.75f, 121.0 - 23.0 * 0.25},  // t[11] + (t[12] - t[11]) * -0.25, not between 10 and 11
        {10.5f, 100.0 + 21.0 * 0.5},    // tie: 10 is even
        {11.5f, 144.0 - 25.0 * 0.5},    // tie: 12 is even, not truncated to 11
        {0.0f, 0.0},
        {255.5f, 65536.0 - 513.0 * 0.5},  // tie: 256, the last half step reads entries 256 and 257
    };
    for (const auto& c : cases) EXPECT_EQ(readWavetable(squares.data(), 1.0f, c.position), c.value) << c.position;
}

TEST(Lookup, PositionsThatRoundTo256ReadZero) {
    for (int16_t wave : {int16_t{1}, int16_t{2}, int16_t{9}, int16_t{32}}) {
        const Tables tables(wave);
        // The top of the phase range, where the position rounds to 256.
        for (float phase = kTwoPi; phase > 6.27f; phase = std::nextafter(phase, 0.0f)) {
            const float x = phase * kIndexScale;
            if (x < 255.5f) break;
            ASSERT_EQ(readWavetable(tables.wavetable.data(), kIndexScale, phase), 0.0)
                << "wave " << wave << " phase " << phase;
        }
    }
    // The highest phase the renderer keeps stays within entries 0 to 257.
    EXPECT_LE(kTwoPi * kIndexScale, 256.5f);
    EXPECT_GE(kTwoPi * kIndexScale, 255.5f);
}

TEST(Sync, ARisingEdgeIsFromNotAtOrAboveZeroToAtOrAboveZero) {
    const struct {
        float previous, current;
        bool edge;
    } cases[] = {{-0.1f, 0.0f, true},  {0.0f, 0.1f, false},  {-0.1f, -0.05f, false},
                 {-1.0f, 1.0f, true},  {kNaN, 0.0f, true},   {-0.1f, kNaN, false},
                 {0.5f, -0.5f, false}, {-0.0f, 0.0f, false}, {-kInf, kInf, true}};
    for (const auto& c : cases)
        EXPECT_EQ(isSyncEdge(c.previous, c.current), c.edge) << c.previous << " -> " << c.current;
}

class Loops : public ::testing::Test {
protected:
    static constexpr int kLength = 600;
    Loops() : tables(1), sync(kLength, 0.0f), output(kLength, 0.0f) {
        state.phaseIncrement = phaseIncrementOf(0.5f, inverseOf(44100.0f));
    }
    // A fresh single voice over `length` samples, no sync.
    std::vector<float> freshSingle(int length) {
        VoiceState fresh;
        fresh.phaseIncrement = state.phaseIncrement;
        std::vector<float> quiet(length, 0.0f), out(length);
        renderSingleVoice(fresh, tables.source(), quiet.data(), out.data(), length);
        return out;
    }
    Tables tables;
    VoiceState state;
    std::vector<float> sync, output;
};

TEST_F(Loops, SingleVoiceRestartsOnAnEdgeAndTheEdgeSampleIsZero) {
    for (int16_t wave = 0; wave < kWaveformRows; ++wave) {
        Tables waveTables(wave);
        VoiceState s;
        s.phaseIncrement = state.phaseIncrement;
        std::vector<float> pulse(kLength, 0.0f), out(kLength);
        pulse[99] = -0.1f;  // edge at sample 100
        renderSingleVoice(s, waveTables.source(), pulse.data(), out.data(), kLength);
        EXPECT_EQ(bitsOf(out[100]), 0u) << "wave " << wave;
    }
    sync[299] = -0.1f;
    renderSingleVoice(state, tables.source(), sync.data(), output.data(), kLength);
    const std::vector<float> fresh = freshSingle(kLength);
    for (int i = 0; i < 299; ++i) ASSERT_EQ(output[i], fresh[i]) << i;
    for (int i = 301; i < kLength; ++i) ASSERT_EQ(output[i], fresh[i - 301]) << i;
}

TEST_F(Loops, AnEdgeAcrossTwoCallsIsFound) {
    sync.assign(kLength, -0.2f);
    renderSingleVoice(state, tables.source(), sync.data(), output.data(), 100);
    std::vector<float> rest(kLength, 0.3f);
    renderSingleVoice(state, tables.source(), rest.data(), output.data() + 100, 100);
    EXPECT_EQ(output[100], 0.0f);
    EXPECT_EQ(output[101], freshSingle(1)[0]);
}

TEST_F(Loops, NothingHappensForACountOfZeroOrLess) {
    output.assign(kLength, 7.0f);
    const VoiceState before = state;
    for (int32_t count : {0, -1, -1000}) {
        renderSingleVoice(state, tables.source(), sync.data(), output.data(), count);
        renderUnison(state, tables.source(), 0.01f, sync.data(), output.data(), count);
    }
    EXPECT_EQ(std::memcmp(&before, &state, sizeof state), 0);
    for (float v : output) ASSERT_EQ(v, 7.0f);
}

TEST_F(Loops, UnisonWithoutDetuneIsSevenEqualVoices) {
    renderUnison(state, tables.source(), 0.0f, sync.data(), output.data(), kLength);
    const std::vector<float> fresh = freshSingle(kLength);
    for (int i = 0; i < kLength; ++i) ASSERT_NEAR(output[i], 7.0 * 0.33 * fresh[i], 2e-6) << i;
    for (int v = 1; v < kVoiceCount; ++v) EXPECT_EQ(state.voicePhase[v], state.voicePhase[0]);
}

TEST_F(Loops, AfterAUnisonEdgeVoices1To6StayOneStepAhead) {
    sync[199] = -1.0f;  // edge at 200
    renderUnison(state, tables.source(), 0.0f, sync.data(), output.data(), kLength);
    const std::vector<float> fresh = freshSingle(kLength);
    EXPECT_NEAR(output[200], 0.33 * 6.0 * fresh[0], 2e-6);  // voice 0 at phase 0 gives 0
    for (int i = 201; i < kLength; ++i)
        ASSERT_NEAR(output[i], 0.33 * (6.0 * fresh[i - 200] + fresh[i - 201]), 2e-6) << i;
    EXPECT_NE(state.voicePhase[1], state.voicePhase[0]);
}

TEST_F(Loops, SingleModeHoldsVoices1To6AndUnisonResumesThem) {
    renderUnison(state, tables.source(), 0.0f, sync.data(), output.data(), 100);
    float held[kVoiceCount];
    std::copy(std::begin(state.voicePhase), std::end(state.voicePhase), held);
    renderSingleVoice(state, tables.source(), sync.data(), output.data(), 50);
    for (int v = 1; v < kVoiceCount; ++v) EXPECT_EQ(state.voicePhase[v], held[v]);
    renderUnison(state, tables.source(), 0.0f, sync.data(), output.data(), 200);
    // Voices 1 to 6 continue from sample 100, voice 0 from sample 150.
    const std::vector<float> fresh = freshSingle(400);
    for (int i = 0; i < 200; ++i) ASSERT_NEAR(output[i], 0.33 * (6.0 * fresh[100 + i] + fresh[150 + i]), 2e-6) << i;
}

TEST_F(Loops, DetunedVoicesSpreadByFixedSteps) {
    const float d = detuneStepOf(4.0f);
    renderUnison(state, tables.source(), d, sync.data(), output.data(), 1);
    const double pi = state.phaseIncrement;
    const double near = static_cast<float>(static_cast<double>(d) * static_cast<double>(kDetuneFactorNear));
    const double far = static_cast<float>(static_cast<double>(d) * static_cast<double>(kDetuneFactorFar));
    const double expected[kVoiceCount] = {pi, pi + d, pi - d, pi + near, pi - near, pi + far, pi - far};
    for (int v = 0; v < kVoiceCount; ++v)
        EXPECT_EQ(state.voicePhase[v], static_cast<float>(expected[v])) << "voice " << v;
}

TEST_F(Loops, WildStepsNeverReadOutsideTheTable) {
    // Around a 258-entry wavetable, guard entries that would show up in the
    // output as huge values if a lookup ever strayed onto them.
    std::vector<float> guarded(3 * 512, 1e30f);
    float* inner = guarded.data() + 512;
    std::copy(tables.wavetable.begin(), tables.wavetable.begin() + 258, inner);
    const WaveSource source{inner, kIndexScale};
    const float increments[] = {0.0f, 1e-3f, 3.0f, kTwoPi, 7.0f, 1e9f, -1e-3f, -7.0f, kInf, -kInf, kNaN};
    const float detunes[] = {0.0f, 10.0f, -10.0f, 1e6f, kInf, -kInf, kNaN};
    for (float increment : increments) {
        for (float detune : detunes) {
            VoiceState s;
            s.phaseIncrement = increment;
            renderUnison(s, source, detuneStepOf(detune), sync.data(), output.data(), 64);
            for (int i = 0; i < 64; ++i) ASSERT_LE(std::fabs(output[i]), 2.0f) << increment << " " << detune;
            renderSingleVoice(s, source, sync.data(), output.data(), 64);
            for (int i = 0; i < 64; ++i) ASSERT_LE(std::fabs(output[i]), 1.0f) << increment << " " << detune;
            for (float phase : s.voicePhase) ASSERT_TRUE(phase >= 0.0f && phase <= kTwoPi);
        }
    }
}

}  // namespace
