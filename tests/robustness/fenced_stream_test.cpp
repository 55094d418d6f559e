// Calls that may touch no stream sample, made on buffers that stand against
// inaccessible pages: a read one sample beyond the buffer faults at once,
// which a sentinel guard would never show. A call with a negative start or
// a count of 0 or less reads and writes nothing; any other call touches only
// [start, start + count).
#include <gtest/gtest.h>

#include <climits>

#include "beatdelay_rig.h"
#include "wavebank_rig.h"

namespace {

constexpr int32_t kLength = 64;

struct EmptyCall {
    int32_t start;
    int32_t count;
    GuardedBuffer::Fence fence;  // the side the call would stray over
};

constexpr EmptyCall kEmptyCalls[] = {
    {kLength, 0, GuardedBuffer::Fence::End},
    {kLength, -1, GuardedBuffer::Fence::End},
    {kLength, INT32_MIN, GuardedBuffer::Fence::End},
    {0, 0, GuardedBuffer::Fence::Start},
    {-1, 4, GuardedBuffer::Fence::Start},
    {-1, 0, GuardedBuffer::Fence::Start},
    {INT32_MIN, 4, GuardedBuffer::Fence::Start},
    {-4, 4, GuardedBuffer::Fence::Start},
};

}  // namespace

TEST(FencedStreams, WavebankEmptyCallsReadNothing) {
    for (int16_t unison : {0, 1}) {
        for (int16_t onOff : {1, 0}) {
            for (const EmptyCall& c : kEmptyCalls) {
                SCOPED_TRACE(testing::Message() << "start " << c.start << " count " << c.count << " unison " << unison
                                                << " on/off " << onOff);
                WavebankRig rig(WavebankSetup{.length = kLength, .fence = c.fence});
                rig.change(PinUnison, unison);
                rig.change(PinOnOff, onOff);
                rig.output.reset();
                rig.host.process(c.start, c.count);
                EXPECT_EQ(rig.output.firstTouchedOutside(0, 0), std::nullopt);
                EXPECT_TRUE(rig.inputsUntouched(0.5f, 0.0f, 1.0f));
            }
        }
    }
}

TEST(FencedStreams, BeatdelayEmptyCallsReadNothing) {
    for (bool sleeping : {false, true}) {
        for (const EmptyCall& c : kEmptyCalls) {
            SCOPED_TRACE(testing::Message() << "start " << c.start << " count " << c.count << " sleeping " << sleeping);
            BeatdelayRig rig(BeatdelaySetup{.length = kLength, .fence = c.fence});
            if (sleeping) {
                rig.host.addPinChange(1000, PinBpm, legacy::StatusStop, 0);
                rig.host.processBlock(0, 1);
            }
            rig.delay.reset();
            rig.host.processBlock(c.start, c.count);
            EXPECT_EQ(rig.delay.firstTouchedOutside(0, 0), std::nullopt);
            EXPECT_TRUE(rig.bpm.guardsIntact());
        }
    }
}

// Whole-buffer calls against each fence: the edges themselves are in reach.
TEST(FencedStreams, BothPluginsRenderUpToEitherEdge) {
    for (GuardedBuffer::Fence fence : GuardedBuffer::kBothFences) {
        SCOPED_TRACE(GuardedBuffer::nameOf(fence));
        WavebankRig wavebank(WavebankSetup{.length = kLength, .fence = fence});
        wavebank.change(PinUnison, 1);
        wavebank.host.process(0, kLength);
        EXPECT_TRUE(wavebank.output.allWritten(0, kLength));
        wavebank.host.process(kLength - 1, 1);
        BeatdelayRig beatdelay(BeatdelaySetup{.length = kLength, .fence = fence});
        beatdelay.host.processBlock(0, kLength);
        EXPECT_TRUE(beatdelay.delay.allWritten(0, kLength));
        beatdelay.host.processBlock(kLength - 1, 1);
    }
}
