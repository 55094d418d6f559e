// Values no sensible host sends, in every place a host can put them: list
// selections outside the lists, sample rates that are 0, negative, not a
// number or infinite, NaN, infinite and huge input samples, block sizes at
// the ends of their range. The plug-ins render finite samples into exactly
// the stretch asked for, read nothing outside their tables (the sanitizer
// builds would stop there) and never hand a NaN or an infinity to a
// float-to-integer conversion (UBSan's float-cast-overflow would stop
// there).
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstddef>
#include <iterator>
#include <limits>
#include <string>

#include "beatdelay_rig.h"
#include "wavebank_rig.h"

namespace {

// Far above the peak of any waveform, seven unison voices summed.
constexpr float kSampleBound = 16.0f;

// True when every sample of [start, start + count) is finite and within
// kSampleBound.
bool allSane(const GuardedBuffer& buffer, std::size_t start, std::size_t count) {
    for (std::size_t i = start; i < start + count; ++i)
        if (!std::isfinite(buffer[i]) || std::fabs(buffer[i]) > kSampleBound) return false;
    return true;
}

constexpr float kInf = std::numeric_limits<float>::infinity();
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kMax = std::numeric_limits<float>::max();
constexpr float kTiny = std::numeric_limits<float>::denorm_min();

// Renders blocks of 64 into [0, 256) and checks every sample of the output.
void renderAndCheck(WavebankRig& rig, const char* what) {
    for (int32_t start = 0; start < 256; start += 64) rig.host.process(start, 64);
    EXPECT_TRUE(rig.output.allWritten(0, 256)) << what;
    EXPECT_TRUE(rig.output.guardsIntact()) << what;
    EXPECT_TRUE(allSane(rig.output, 0, 256)) << what;
}

}  // namespace

TEST(HostileValues, WaveSelectionsOutsideTheTableAreSilent) {
    for (int16_t wave : {int16_t{-1}, int16_t{33}, int16_t{34}, int16_t{100}, int16_t{INT16_MIN}, int16_t{INT16_MAX}}) {
        // Written before open (the table is built at open) and changed
        // while rendering (rebuilt in the process call).
        for (bool atOpen : {true, false}) {
            WavebankRig rig(WavebankSetup{.wave = atOpen ? wave : int16_t{1}});
            rig.host.process(0, 64);
            rig.set(PinWave, wave);
            for (int16_t unison : {int16_t{0}, int16_t{1}}) {
                rig.set(PinUnison, unison);
                rig.output.reset();
                rig.host.process(0, 256);
                ASSERT_TRUE(rig.output.allWritten(0, 256));
                for (std::size_t i = 0; i < 256; ++i)
                    ASSERT_EQ(rig.output[i], 0.0f) << "wave " << wave << " unison " << unison << " sample " << i;
            }
        }
    }
}

TEST(HostileValues, SampleRatesBeforeOpen) {
    for (float rate : {0.0f, -0.0f, -44100.0f, kNaN, -kNaN, kInf, -kInf, kTiny, -kTiny, kMax, 1.0f, 1e-30f}) {
        for (int16_t unison : {int16_t{0}, int16_t{1}}) {
            for (float pitch : {0.5f, 0.95f, -1.0f}) {
                WavebankRig rig(WavebankSetup{.sampleRateBeforeOpen = rate, .pitch = pitch, .unison = unison});
                renderAndCheck(rig, ("rate " + std::to_string(rate) + " pitch " + std::to_string(pitch)).c_str());
            }
        }
    }
}

TEST(HostileValues, SampleRatesAfterOpenAreStoredAndHarmless) {
    WavebankRig rig;
    for (float rate : {0.0f, kNaN, -kInf, kMax}) {
        rig.host.setSampleRate(rate);
        renderAndCheck(rig, "rate after open");
    }
}

TEST(HostileValues, PitchAndDetuneSamples) {
    const float wild[] = {kNaN, -kNaN, kInf, -kInf, kMax, -kMax, 1e30f, -1e30f, 1e6f, -1e6f, kTiny, -20.0f};
    for (float value : wild) {
        for (int16_t unison : {int16_t{0}, int16_t{1}}) {
            // The detune spreads the unison voices; any pitch, the step of all.
            WavebankRig detuned(WavebankSetup{.detune = value, .unison = unison});
            renderAndCheck(detuned, ("detune " + std::to_string(value)).c_str());
            WavebankRig pitched(WavebankSetup{.pitch = value, .unison = unison});
            renderAndCheck(pitched, ("pitch " + std::to_string(value)).c_str());
            // Changing between blocks, after the phases have moved on.
            WavebankRig moving(WavebankSetup{.unison = unison});
            moving.host.process(0, 64);
            moving.pitch.fill(value);
            moving.detune.fill(-value);
            renderAndCheck(moving, ("changing to " + std::to_string(value)).c_str());
        }
    }
}

TEST(HostileValues, SyncSamples) {
    WavebankRig rig(WavebankSetup{.unison = 1});
    for (std::size_t i = 0; i < rig.sync.size(); ++i) {
        const float values[] = {kNaN, -1.0f, kInf, -kInf, 0.0f, -0.0f, kTiny, -kTiny};
        rig.sync[i] = values[i % std::size(values)];
    }
    renderAndCheck(rig, "sync");
}

TEST(HostileValues, BlockSizesAtTheEndsOfTheRange) {
    for (int32_t blockSize : {0, -1, 1, INT32_MIN, INT32_MIN + 1, INT32_MAX}) {
        WavebankRig rig;
        rig.host.setBlockSize(blockSize);
        rig.change(PinOnOff, 0);
        for (int i = 0; i < 8; ++i) rig.host.process(0, 64);
        const std::size_t requests = rig.host.requests().count(RequestSleep);
        // A countdown from a block size at or below one block asks at once;
        // INT32_MAX never runs out in eight blocks.
        EXPECT_EQ(requests, blockSize == INT32_MAX ? 0u : (blockSize <= 64 ? 8u : 0u)) << "block size " << blockSize;

        BeatdelayRig tempo;
        tempo.host.setBlockSize(blockSize);
        tempo.host.addPinChange(1000, PinBpm, legacy::StatusStop, 0);
        for (int i = 0; i < 8; ++i) tempo.host.processBlock(0, 64);
        EXPECT_EQ(tempo.host.requests().count(legacy::RequestSleep), blockSize == INT32_MAX ? 0u : 8u)
            << "block size " << blockSize;
    }
}

// A tempo so small that the delay time overflows to infinity (any
// denormal, 1e-37) must give the same infinity when dotted, not the NaN of
// infinity minus half of it.
TEST(HostileValues, TempoSamplesNeverRenderANaN) {
    const float wild[] = {kNaN, -kNaN, kInf, -kInf, kMax, -kMax, kTiny, -kTiny, 0.0f, -0.0f, 1e-30f, 1e-37f};
    for (float bpm : wild) {
        for (int32_t quantize : {0, 6, 7, -1, INT32_MIN, INT32_MAX}) {
            for (int32_t dotted : {0, 1, quantize}) {
                BeatdelayRig rig(BeatdelaySetup{.bpm = bpm});
                rig.host.addPinChange(1000, PinQuantize, legacy::StatusRun, quantize);
                rig.host.addPinChange(1010, PinDotted, legacy::StatusRun, dotted);
                rig.host.processBlock(0, 64);
                ASSERT_TRUE(rig.delay.allWritten(0, 64));
                EXPECT_EQ(rig.delay.firstTouchedOutside(0, 64), std::nullopt);
                for (std::size_t i = 0; i < 64; ++i)
                    ASSERT_FALSE(std::isnan(rig.delay[i]))
                        << "bpm " << bpm << " quantize " << quantize << " dotted " << dotted << " sample " << i;
            }
        }
    }
}
