#include "harmonic_table.h"

// Signs matter: Ramp is Saw with every sign turned, SoftRamp is SoftSaw
// turned and TriRamp is TriSaw turned. Rows 18 to 32 sum the first n
// harmonics at one equal amplitude.
// One row a line, the columns aligned.
// clang-format off
const HarmonicTable kHarmonicAmplitudes = {{
    // h1      h2      h3      h4      h5      h6      h7      h8      h9      h10     h11     h12     h13     h14     h15     h16
    {0.0f,   0.0f,   0.0f,   0.0f,   0.0f,   0.0f,   0.0f,   0.0f,   0.0f,   0.0f,   0.0f,   0.0f,   0.0f,   0.0f,   0.0f,   0.0f},    // 0 silence
    {1.0f,   0.0f,   0.0f,   0.0f,   0.0f,   0.0f,   0.0f,   0.0f,   0.0f,   0.0f,   0.0f,   0.0f,   0.0f,   0.0f,   0.0f,   0.0f},    // 1 Sine
    {-1.0f,  0.5f,   -0.333f, 0.25f, -0.2f,  0.166f, -0.142f, 0.125f, -0.111f, 0.1f, -0.09f, 0.083f, -0.076f, 0.071f, -0.066f, 0.0f}, // 2 Saw
    {1.0f,   0.29f,  0.07f,  0.03f,  0.01f,  0.0f,   0.0f,   0.0f,   0.0f,   0.0f,   0.0f,   0.0f,   0.0f,   0.0f,   0.0f,   0.0f},    // 3 SoftSaw
    {1.0f,   -0.5f,  0.333f, -0.25f, 0.2f,   -0.166f, 0.142f, -0.125f, 0.111f, -0.1f, 0.09f, -0.083f, 0.076f, -0.071f, 0.066f, 0.0f}, // 4 Ramp
    {-1.0f,  -0.29f, -0.07f, -0.03f, -0.01f, 0.0f,   0.0f,   0.0f,   0.0f,   0.0f,   0.0f,   0.0f,   0.0f,   0.0f,   0.0f,   0.0f},    // 5 SoftRamp
    {1.0f,   0.0f,   -0.07f, 0.0f,   0.01f,  0.0f,   0.0f,   0.0f,   0.0f,   0.0f,   0.0f,   0.0f,   0.0f,   0.0f,   0.0f,   0.0f},    // 6 Triangle
    {1.0f,   -0.23f, 0.005f, 0.03f,  -0.01f, 0.0f,   0.01f,  0.0f,   0.0f,   0.0f,   0.0f,   0.0f,   0.0f,   0.0f,   0.0f,   0.0f},    // 7 TriSaw
    {-1.0f,  0.23f,  -0.005f, -0.03f, 0.01f, 0.0f,   -0.01f, 0.0f,   0.0f,   0.0f,   0.0f,   0.0f,   0.0f,   0.0f,   0.0f,   0.0f},    // 8 TriRamp
    {0.5f,   0.09f,  -0.5f,  -0.5f,  -0.145f, 0.105f, 0.14f, 0.02f,  -0.06f, 0.0f,   0.05f,  0.025f, -0.005f, -0.015f, -0.015f, -0.005f}, // 9 TriSqr
    {1.0f,   0.0f,   0.07f,  0.0f,   -0.01f, 0.0f,   0.0f,   0.0f,   0.0f,   0.0f,   0.0f,   0.0f,   0.0f,   0.0f,   0.0f,   0.0f},    // 10 SoftSqr
    {0.0f,   0.23f,  -0.8f,  -1.0f,  -0.01f, 0.07f,  -0.01f, 0.05f,  -0.08f, 0.0f,   0.01f,  0.01f,  0.04f,  0.0f,   0.0f,   0.0f},    // 11 SinSqr
    {0.03f,  0.95f,  0.33f,  -0.48f, -0.01f, 0.07f,  -0.01f, 0.05f,  -0.08f, 0.0f,   0.01f,  0.01f,  0.04f,  0.0f,   0.0f,   0.0f},    // 12 SawSinSqr
    {-0.88f, -0.6f,  0.055f, 0.09f,  -0.16f, -0.13f, 0.03f,  0.08f,  0.09f,  0.1f,   0.06f,  0.0f,   0.0f,   0.0f,   0.0f,   0.0f},    // 13 BuzzSaw
    {1.0f,   0.0f,   -0.66f, 0.0f,   0.22f,  0.0f,   0.0f,   0.0f,   0.0f,   0.0f,   0.0f,   0.0f,   0.0f,   0.0f,   0.0f,   0.0f},    // 14 Dipole
    {-1.0f,  0.99f,  -0.37f, 0.0f,   0.0f,   0.0f,   0.0f,   0.0f,   0.0f,   0.0f,   0.0f,   0.0f,   0.0f,   0.0f,   0.0f,   0.0f},    // 15 Tripole
    {-0.5f,  0.0f,   -0.5f,  0.0f,   0.5f,   0.0f,   -0.5f,  0.0f,   0.35f,  0.0f,   -0.17f, 0.0f,   0.055f, 0.0f,   0.04f,  0.0f},    // 16 Convex
    {-0.5f,  0.5f,   -0.49f, 0.21f,  -0.065f, -0.13f, 0.0f,  0.0f,   0.0f,   0.0f,   0.0f,   0.0f,   0.0f,   0.0f,   0.0f,   0.0f},    // 17 Geode
    {0.8f,   0.8f,   0.0f,   0.0f,   0.0f,   0.0f,   0.0f,   0.0f,   0.0f,   0.0f,   0.0f,   0.0f,   0.0f,   0.0f,   0.0f,   0.0f},    // 18 Sine f2
    {0.6f,   0.6f,   0.6f,   0.0f,   0.0f,   0.0f,   0.0f,   0.0f,   0.0f,   0.0f,   0.0f,   0.0f,   0.0f,   0.0f,   0.0f,   0.0f},    // 19 Sine f3
    {0.5f,   0.5f,   0.5f,   0.5f,   0.0f,   0.0f,   0.0f,   0.0f,   0.0f,   0.0f,   0.0f,   0.0f,   0.0f,   0.0f,   0.0f,   0.0f},    // 20 Sine f4
    {0.4f,   0.4f,   0.4f,   0.4f,   0.4f,   0.0f,   0.0f,   0.0f,   0.0f,   0.0f,   0.0f,   0.0f,   0.0f,   0.0f,   0.0f,   0.0f},    // 21 Sine f5
    {0.3f,   0.3f,   0.3f,   0.3f,   0.3f,   0.3f,   0.0f,   0.0f,   0.0f,   0.0f,   0.0f,   0.0f,   0.0f,   0.0f,   0.0f,   0.0f},    // 22 Sine f6
    {0.3f,   0.3f,   0.3f,   0.3f,   0.3f,   0.3f,   0.3f,   0.0f,   0.0f,   0.0f,   0.0f,   0.0f,   0.0f,   0.0f,   0.0f,   0.0f},    // 23 Sine f7
    {0.3f,   0.3f,   0.3f,   0.3f,   0.3f,   0.3f,   0.3f,   0.3f,   0.0f,   0.0f,   0.0f,   0.0f,   0.0f,   0.0f,   0.0f,   0.0f},    // 24 Sine f8
    {0.3f,   0.3f,   0.3f,   0.3f,   0.3f,   0.3f,   0.3f,   0.3f,   0.3f,   0.0f,   0.0f,   0.0f,   0.0f,   0.0f,   0.0f,   0.0f},    // 25 Sine f9
    {0.3f,   0.3f,   0.3f,   0.3f,   0.3f,   0.3f,   0.3f,   0.3f,   0.3f,   0.3f,   0.0f,   0.0f,   0.0f,   0.0f,   0.0f,   0.0f},    // 26 Sine f10
    {0.3f,   0.3f,   0.3f,   0.3f,   0.3f,   0.3f,   0.3f,   0.3f,   0.3f,   0.3f,   0.3f,   0.0f,   0.0f,   0.0f,   0.0f,   0.0f},    // 27 Sine f11
    {0.3f,   0.3f,   0.3f,   0.3f,   0.3f,   0.3f,   0.3f,   0.3f,   0.3f,   0.3f,   0.3f,   0.3f,   0.0f,   0.0f,   0.0f,   0.0f},    // 28 Sine f12
    {0.3f,   0.3f,   0.3f,   0.3f,   0.3f,   0.3f,   0.3f,   0.3f,   0.3f,   0.3f,   0.3f,   0.3f,   0.3f,   0.0f,   0.0f,   0.0f},    // 29 Sine f13
    {0.3f,   0.3f,   0.3f,   0.3f,   0.3f,   0.3f,   0.3f,   0.3f,   0.3f,   0.3f,   0.3f,   0.3f,   0.3f,   0.3f,   0.0f,   0.0f},    // 30 Sine f14
    {0.3f,   0.3f,   0.3f,   0.3f,   0.3f,   0.3f,   0.3f,   0.3f,   0.3f,   0.3f,   0.3f,   0.3f,   0.3f,   0.3f,   0.3f,   0.0f},    // 31 Sine f15
    {0.3f,   0.3f,   0.3f,   0.3f,   0.3f,   0.3f,   0.3f,   0.3f,   0.3f,   0.3f,   0.3f,   0.3f,   0.3f,   0.3f,   0.3f,   0.3f},    // 32 Sine f16
}};
// clang-format on

void fillHarmonicTable(float& angleStep, float& indexScale, HarmonicTable& table) {
    angleStep = kAngleStep;
    indexScale = kIndexScale;
    table = kHarmonicAmplitudes;
}
