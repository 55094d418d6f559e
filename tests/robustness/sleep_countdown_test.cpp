// A host that ignores RequestSleep and goes on asking for samples, for
// hours: the sleep countdown of both modules keeps decreasing, and must
// neither overflow (undefined behaviour; UBSan stops there) nor wrap back to
// a large positive value, which would silence the request for another day.
// The request keeps coming on every call.
#include <gtest/gtest.h>

#include <climits>
#include <cstdint>

#include "beatdelay_rig.h"
#include "wavebank_rig.h"

namespace {

// 2^20 samples per call: 2049 calls are 2^31 + 2^20 samples, more than a
// 32-bit countdown can count down from a block size of 1024 (about 13.5
// hours at 44.1 kHz).
constexpr int32_t kCall = 1 << 20;
constexpr int kCallsPastTheRange = 2049;

}  // namespace

TEST(SleepCountdown, WavebankAsksOnEveryCallForHours) {
    WavebankRig rig(WavebankSetup{.length = kCall});
    rig.change(PinOnOff, 0);
    rig.host.clearRequests();
    for (int call = 1; call <= kCallsPastTheRange; ++call) {
        rig.host.process(0, kCall);
        ASSERT_EQ(rig.host.requests().count(RequestSleep), 1u) << "no RequestSleep at call " << call;
        rig.host.clearRequests();
    }
    EXPECT_TRUE(rig.output.guardsIntact());
}

TEST(SleepCountdown, BeatdelayAsksOnEveryCallForHours) {
    BeatdelayRig rig(BeatdelaySetup{.length = kCall, .bpm = 0.0f});
    rig.host.addPinChange(1000, PinBpm, legacy::StatusStop, 0);
    for (int call = 1; call <= kCallsPastTheRange; ++call) {
        rig.host.processBlock(0, kCall);
        ASSERT_EQ(rig.host.requests().count(legacy::RequestSleep), 1u) << "no RequestSleep at call " << call;
        rig.host.clearRequests();
    }
    EXPECT_TRUE(rig.delay.guardsIntact());
}

// The same edge in a few calls: a block size at the bottom of the range
// starts the countdown there, and counts of any sign move it on.
TEST(SleepCountdown, BothModulesSaturateAtTheEndsOfTheRange) {
    struct Case {
        int32_t blockSize;
        int32_t count;  // of each call; 0 and negative counts render nothing
    };
    for (const Case c : {Case{INT32_MIN, 1}, Case{INT32_MIN + 1, 64}, Case{INT32_MAX, INT32_MIN}, Case{INT32_MAX, -1},
                         Case{0, INT32_MIN}, Case{-5, INT32_MIN + 1}}) {
        WavebankRig rig(WavebankSetup{.length = 64});
        rig.host.setBlockSize(c.blockSize);
        rig.change(PinOnOff, 0);
        BeatdelayRig tempo(BeatdelaySetup{.length = 64});
        tempo.host.setBlockSize(c.blockSize);
        tempo.host.addPinChange(1000, PinBpm, legacy::StatusStop, 0);
        tempo.host.processBlock(0, 1);  // applies the event: the countdown starts
        tempo.host.clearRequests();
        for (int call = 0; call < 3; ++call) {
            rig.host.process(0, c.count);
            tempo.host.processBlock(0, c.count);
        }
        // Each positive count leaves the countdown at the bottom and asks;
        // each negative one raises it (saturated at the top), so none asks.
        const auto expected = c.count > 0 ? 3u : 0u;
        EXPECT_EQ(rig.host.requests().count(RequestSleep), expected) << c.blockSize << " / " << c.count;
        EXPECT_EQ(tempo.host.requests().count(legacy::RequestSleep), expected) << c.blockSize << " / " << c.count;
    }
}
