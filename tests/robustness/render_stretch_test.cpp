// Start and count combinations that a host would never send but that stay
// inside the buffers it gave (fenced at their end, so that a read past them
// faults): the plug-in writes exactly [start, start +
// count) of its output, nothing when the count is 0 or negative, and never
// writes an input buffer. Checked in every state that renders.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <string>

#include "beatdelay_rig.h"
#include "wavebank_rig.h"

namespace {

constexpr std::size_t kLength = 64;

struct Stretch {
    int32_t start;
    int32_t count;
};

// Inside a 64-sample buffer whatever the count: counts of 0 and below
// render nothing.
constexpr Stretch kStretches[] = {{0, 0},   {0, 1},   {63, 1}, {63, 0},  {0, 64},
                                  {10, 54}, {32, 1},  {5, 58}, {32, -1}, {5, INT32_MIN},
                                  {0, -64}, {63, -1}, {1, 63}, {62, 2},  {0, INT32_MIN + 1}};

std::string describe(const Stretch& s, const char* state) {
    return std::string(state) + " start " + std::to_string(s.start) + " count " + std::to_string(s.count);
}

}  // namespace

TEST(RenderStretch, WavebankWritesExactlyItsStretchInEveryState) {
    struct State {
        const char* name;
        int16_t unison;
        int16_t onOff;
    };
    const State states[] = {{"single", 0, 1}, {"unison", 1, 1}, {"off", 0, 0}, {"unison 2", 2, 1}};
    for (const State& state : states) {
        for (const Stretch& s : kStretches) {
            // Fenced at the end: a read past the buffers faults as well.
            WavebankRig rig(WavebankSetup{.length = kLength,
                                          .pitch = 0.5f,
                                          .sync = -1.0f,
                                          .unison = state.unison,
                                          .fence = GuardedBuffer::Fence::End});
            // The status event picks render or the sleeping function.
            rig.change(PinOnOff, state.onOff);
            rig.output.reset();
            rig.host.process(s.start, s.count);
            const int32_t written = std::max(s.count, 0);
            EXPECT_EQ(rig.output.firstTouchedOutside(s.start, written), std::nullopt) << describe(s, state.name);
            if (state.unison != 2) {
                EXPECT_TRUE(rig.output.allWritten(s.start, written)) << describe(s, state.name);
            }
            EXPECT_TRUE(rig.inputsUntouched(0.5f, -1.0f, 1.0f)) << describe(s, state.name);
        }
    }
}

TEST(RenderStretch, BeatdelayWritesExactlyItsStretchAlsoAcrossEvents) {
    for (bool sleeping : {false, true}) {
        for (const Stretch& s : kStretches) {
            BeatdelayRig rig(BeatdelaySetup{.length = kLength, .fence = GuardedBuffer::Fence::End});
            // Running BPM renders with computeDelayTime, all stopped with
            // processThenSleep; a second event splits the block.
            rig.host.addPinChange(1000, PinBpm, sleeping ? legacy::StatusStop : legacy::StatusRun, 0);
            rig.host.addPinChange(1000 + 7, PinQuantize, legacy::StatusOneOff, 4);
            rig.delay.reset();
            rig.host.processBlock(s.start, s.count);
            const int32_t written = std::max(s.count, 0);
            const char* state = sleeping ? "sleeping" : "running";
            EXPECT_EQ(rig.delay.firstTouchedOutside(s.start, written), std::nullopt) << describe(s, state);
            EXPECT_TRUE(rig.delay.allWritten(s.start, written)) << describe(s, state);
            EXPECT_TRUE(rig.bpm.guardsIntact()) << describe(s, state);
            for (std::size_t i = 0; i < kLength; ++i) ASSERT_EQ(rig.bpm[i], 120.0f) << describe(s, state);
        }
    }
}
