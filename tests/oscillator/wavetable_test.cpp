// buildWavetable: one cycle per HarmonicTable row, checked against facts of
// the synthesis (spectrum, symmetries, exact entries) and against golden
// bits that every target must reproduce.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdio>
#include <vector>

#include "harmonic_sines.h"
#include "harmonic_table.h"
#include "literal_oscillator.h"
#include "signal_checks.h"
#include "wavetable.h"

namespace {

// FNV-1a digests of entries 0 to 255 of every row, as first built.
const uint64_t kGoldenRowDigests[kWaveformRows] = {
#include "golden/wavetable_digests.inc"
};
// Entries 0 to 255 of row 1 (Sine) and row 2 (Saw), bit by bit.
const uint32_t kGoldenSineBits[kCycleLength] = {
#include "golden/wavetable_sine_bits.inc"
};
const uint32_t kGoldenSawBits[kCycleLength] = {
#include "golden/wavetable_saw_bits.inc"
};

class Wavetable : public ::testing::Test {
protected:
    Wavetable() : table(kWavetableLength, 1.0f) {
        clearWavetable(table.data());
        fillHarmonicTable(angleStep, indexScale, harmonics);
    }
    const std::vector<float>& build(int16_t wave) {
        buildWavetable(table.data(), harmonics, angleStep, wave);
        return table;
    }

    std::vector<float> table;
    HarmonicTable harmonics{};
    float angleStep = 0.0f;
    float indexScale = 0.0f;
};

TEST_F(Wavetable, EveryRowMatchesItsGoldenDigest) {
    for (int16_t wave = 0; wave < kWaveformRows; ++wave) {
        const uint64_t digest = digestOf(build(wave).data(), kCycleLength);
        EXPECT_EQ(digest, kGoldenRowDigests[wave]) << "row " << wave << ": now 0x" << std::hex << digest << "ull";
    }
    build(1);
    for (int j = 0; j < kCycleLength; ++j) EXPECT_EQ(bitsOf(table[j]), kGoldenSineBits[j]) << "sine entry " << j;
    build(2);
    for (int j = 0; j < kCycleLength; ++j) EXPECT_EQ(bitsOf(table[j]), kGoldenSawBits[j]) << "saw entry " << j;
}

TEST_F(Wavetable, SpectrumOfEachRowIsItsHarmonicAmplitudesHalved) {
    for (int16_t wave = 0; wave < kWaveformRows; ++wave) {
        build(wave);
        for (int k = 1; k <= 24; ++k) {
            const Coefficients c = fourierAt(table.data(), kCycleLength, k);
            const double expected = k <= kHarmonics ? 0.5 * harmonics.amplitude[wave][k - 1] : 0.0;
            // The float angle step and the float rounding after every
            // harmonic leave errors of a few 1e-7.
            EXPECT_NEAR(c.sine, expected, 2e-6) << "row " << wave << " harmonic " << k;
            EXPECT_NEAR(c.cosine, 0.0, 2e-6) << "row " << wave << " harmonic " << k;
        }
    }
}

TEST_F(Wavetable, SineHasHalfAmplitudeAndATinyNegativeMiddle) {
    build(1);
    EXPECT_EQ(table[0], 0.0f);
    EXPECT_EQ(table[64], 0.5f);
    EXPECT_EQ(table[192], -0.5f);
    // 128 steps of the float angle are float(pi), a little above pi.
    const float floatPi = static_cast<float>(std::acos(-1.0));
    EXPECT_LT(table[128], 0.0f);
    EXPECT_GT(table[128], -1e-7f);
    EXPECT_EQ(table[128], static_cast<float>(std::sin(static_cast<double>(floatPi)) * 0.5));
}

TEST_F(Wavetable, PeaksDifferFromRowToRow) {
    auto peak = [&](int16_t wave) {
        build(wave);
        float m = 0.0f;
        for (int j = 0; j < kCycleLength; ++j) m = std::fmax(m, std::fabs(table[j]));
        return m;
    };
    EXPECT_NEAR(peak(2), 0.875f, 0.01f);
    EXPECT_NEAR(peak(4), 0.875f, 0.01f);
    EXPECT_NEAR(peak(32), 1.79f, 0.01f);
}

TEST_F(Wavetable, EntryZeroIsZeroAndTheEntriesPastTheCycleStayZero) {
    for (int16_t wave = 0; wave < kWaveformRows; ++wave) {
        build(wave);
        EXPECT_EQ(bitsOf(table[0]), 0u) << "row " << wave;
    }
    for (int j = kCycleLength; j < kWavetableLength; ++j) ASSERT_EQ(bitsOf(table[j]), 0u) << "entry " << j;
}

TEST_F(Wavetable, RampIsSawNegatedBitForBit) {
    const std::vector<float> saw = build(2);
    build(4);
    // Entry 0 is +0 in both (0 + -0 is +0); every other entry flips its sign bit.
    EXPECT_EQ(bitsOf(table[0]), 0u);
    for (int j = 1; j < kCycleLength; ++j) EXPECT_EQ(bitsOf(table[j]), bitsOf(saw[j]) ^ 0x80000000u) << j;
}

TEST_F(Wavetable, ARebuildGivesTheSameBitsWhateverCameBefore) {
    const std::vector<float> first = build(9);
    build(32);
    build(13);
    EXPECT_EQ(build(9), first);
}

TEST_F(Wavetable, WaveValuesOutsideTheTableBuildSilence) {
    for (int16_t wave : {int16_t{33}, int16_t{-1}, int16_t{1000}, int16_t{32767}, int16_t{-32768}}) {
        build(1);
        build(wave);
        for (int j = 0; j < kCycleLength; ++j) ASSERT_EQ(bitsOf(table[j]), 0u) << "wave " << wave << " entry " << j;
    }
}

TEST(HarmonicSines, EachIsTheSineTheDefinitionTakes) {
    const double* sines = harmonicSines();
    for (int m = 0; m < kHarmonicSineCount; ++m)
        ASSERT_EQ(std::bit_cast<uint64_t>(sines[m]),
                  std::bit_cast<uint64_t>(std::sin(static_cast<double>(m) * static_cast<double>(kAngleStep))))
            << "m " << m;
    EXPECT_EQ(harmonicSines(), sines);  // one table for the process
}

TEST_F(Wavetable, TheBuildFromTheSineTableIsTheLiteralBuildBitForBit) {
    LiteralOscillator literal;
    for (int16_t wave :
         {int16_t{0}, int16_t{1}, int16_t{2}, int16_t{9}, int16_t{13}, int16_t{32}, int16_t{33}, int16_t{-7}}) {
        buildWavetable(table.data(), harmonics, harmonicSines(), wave);
        literal.rebuild(wave);
        for (int j = 0; j < kWavetableLength; ++j)
            ASSERT_EQ(bitsOf(table[j]), bitsOf(literal.table()[j])) << "wave " << wave << " entry " << j;
    }
    for (int16_t wave = 0; wave < kWaveformRows; ++wave) {
        buildWavetable(table.data(), harmonics, harmonicSines(), wave);
        literal.rebuild(wave);
        for (int j = 0; j < kCycleLength; ++j)
            ASSERT_EQ(bitsOf(table[j]), bitsOf(literal.table()[j])) << "wave " << wave << " entry " << j;
    }
}

TEST_F(Wavetable, TheLookupTableHoldsTheDoublesTheInterpolationTakes) {
    LookupTable lookup;
    for (int16_t wave : {int16_t{2}, int16_t{9}, int16_t{32}}) {
        build(wave);
        deriveLookupTable(table.data(), lookup);
        for (int n = 0; n <= kCycleLength; ++n) {
            const double base = table[n];
            EXPECT_EQ(std::bit_cast<uint64_t>(lookup.pairs[n][0]), std::bit_cast<uint64_t>(base)) << n;
            EXPECT_EQ(std::bit_cast<uint64_t>(lookup.pairs[n][1]),
                      std::bit_cast<uint64_t>(static_cast<double>(table[n + 1]) - base))
                << n;
        }
        EXPECT_EQ(lookup.pairs[kCycleLength][0], 0.0);  // position 256 reads 0 and 0
        EXPECT_EQ(lookup.pairs[kCycleLength][1], 0.0);
    }
}

}  // namespace
