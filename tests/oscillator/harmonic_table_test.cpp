// The HarmonicTable constants and the scale constants stored beside them.
#include <gtest/gtest.h>

#include <cstdio>

#include "harmonic_table.h"
#include "signal_checks.h"

namespace {

// The table's bit patterns as first built; every target must build these.
const uint32_t kGoldenBits[kWaveformRows][kHarmonics] = {
#include "golden/harmonic_table_bits.inc"
};

HarmonicTable filled() {
    HarmonicTable table;
    float angleStep = 0.0f, indexScale = 0.0f;
    fillHarmonicTable(angleStep, indexScale, table);
    EXPECT_EQ(bitsOf(angleStep), 0x3CC90FDBu);
    EXPECT_EQ(bitsOf(indexScale), 0x4222F983u);
    return table;
}

TEST(HarmonicTable, FillStoresTheGoldenBits) {
    const HarmonicTable table = filled();
    for (int row = 0; row < kWaveformRows; ++row) {
        for (int h = 0; h < kHarmonics; ++h) {
            EXPECT_EQ(bitsOf(table.amplitude[row][h]), kGoldenBits[row][h]) << "row " << row << " harmonic " << h + 1;
        }
    }
}

TEST(HarmonicTable, ScaleConstantsAreTheFloatAngles) {
    // 2*pi as a float over 256, and 256 over 2*pi: the float nearest each.
    const double twoPiFloat = static_cast<float>(2.0 * std::acos(-1.0));
    EXPECT_EQ(kAngleStep, static_cast<float>(twoPiFloat / 256.0));
    EXPECT_EQ(kIndexScale, static_cast<float>(256.0 / (2.0 * std::acos(-1.0))));
}

TEST(HarmonicTable, RampsAreSawsTurnedAndSawsStopAtHarmonic15) {
    const HarmonicTable table = filled();
    const int pairs[][2] = {{2, 4}, {3, 5}, {7, 8}};
    for (const auto& pair : pairs) {
        for (int h = 0; h < kHarmonics; ++h) {
            EXPECT_EQ(table.amplitude[pair[1]][h], -table.amplitude[pair[0]][h])
                << "rows " << pair[0] << "/" << pair[1] << " harmonic " << h + 1;
        }
    }
    EXPECT_EQ(table.amplitude[2][15], 0.0f);
    EXPECT_EQ(table.amplitude[4][15], 0.0f);
    EXPECT_EQ(table.amplitude[2][2], -0.333f);  // the float nearest 0.333, not a third
}

TEST(HarmonicTable, SineFRowsSumNEqualHarmonics) {
    const HarmonicTable table = filled();
    for (int n = 2; n <= 16; ++n) {
        const int row = 16 + n;
        const float level = n == 2 ? 0.8f : n == 3 ? 0.6f : n == 4 ? 0.5f : n == 5 ? 0.4f : 0.3f;
        for (int h = 0; h < kHarmonics; ++h) {
            EXPECT_EQ(table.amplitude[row][h], h < n ? level : 0.0f) << "row " << row << " harmonic " << h + 1;
        }
    }
    for (int h = 0; h < kHarmonics; ++h) EXPECT_EQ(table.amplitude[0][h], 0.0f);
}

TEST(HarmonicTable, WaveValuesOutsideTheTableSelectSilence) {
    const int16_t cases[][2] = {{0, 0}, {1, 1}, {32, 32}, {33, 0}, {-1, 0}, {32767, 0}, {-32768, 0}};
    for (const auto& c : cases) EXPECT_EQ(waveformRow(c[0]), c[1]) << "wave " << c[0];
}

}  // namespace
