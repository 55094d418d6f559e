// Life cycles a host should not produce but may: a second open, close with
// events still pending, close before open or while asleep. Nothing may
// crash or leak. The leaks are found by the sanitizer builds' leak checker
// at the end of each test program, and counted exactly by the allocation
// tests on Linux.
#include <gtest/gtest.h>

#include "beatdelay_rig.h"
#include "wavebank_rig.h"

TEST(InstanceLifecycle, WavebankSecondOpenCreatesThePinsAnewFromTheHostsCount) {
    struct Case {
        int32_t firstCount;
        int32_t secondCount;
        bool outputPinAfter;  // pin 6 exists after the second open
    };
    for (const Case c : {Case{7, 3, false}, Case{3, 7, true}, Case{7, 7, true}, Case{9, 0, false}}) {
        WavebankRig rig(WavebankSetup{.pinCount = c.firstCount});
        rig.host.script().pinCount = c.secondCount;
        rig.host.open();
        rig.host.clearRequests();
        rig.change(PinOnOff, 1);
        const bool announced = rig.host.requests().count(SetPinStatus) == 1;
        EXPECT_EQ(announced, c.outputPinAfter) << c.firstCount << " then " << c.secondCount << " pins";
        rig.host.process(0, 64);
        EXPECT_TRUE(rig.output.allWritten(0, 64));
    }
}

TEST(InstanceLifecycle, BeatdelaySecondOpenCreatesThePinsAnew) {
    BeatdelayRig rig(BeatdelaySetup{.pinCount = 6});
    rig.host.script().pinCount = 4;
    rig.host.open();
    rig.host.clearRequests();
    // Pin 5 existed after the first open only.
    rig.host.addPinChange(1000, 5, legacy::StatusRun, 0);
    rig.host.processBlock(0, 64);
    EXPECT_EQ(rig.host.requests().count(legacy::SetPinStatus), 0u);

    rig.host.script().pinCount = 6;
    rig.host.open();
    rig.host.clearRequests();
    rig.host.addPinChange(1000, 5, legacy::StatusRun, 0);
    rig.host.processBlock(0, 64);
    EXPECT_EQ(rig.host.requests().count(legacy::SetPinStatus), 1u) << "pin 5 is back, bound like pin 3";
}

TEST(InstanceLifecycle, BeatdelayClosesWithEventsStillPending) {
    for (int pending : {1, 5, 100}) {
        BeatdelayRig rig;
        for (int i = 0; i < pending; ++i)
            rig.host.addPinChange(2000u + static_cast<uint32_t>(i), static_cast<uint32_t>(i % 4), legacy::StatusRun, i);
        rig.host.processBlock(0, 64);  // none of them is due yet
        EXPECT_EQ(rig.host.noPendingEvents(), 0);
        EXPECT_EQ(rig.host.close(), 1);
    }
}

TEST(InstanceLifecycle, CloseAtAnyPoint) {
    {
        WavebankRig rig(WavebankSetup{.open = false});
        EXPECT_EQ(rig.host.close(), 1) << "before open";
    }
    {
        WavebankRig rig(WavebankSetup{.onOff = 0});
        rig.change(PinOnOff, 0);
        for (int i = 0; i < 40; ++i) rig.host.process(0, 64);
        EXPECT_GT(rig.host.requests().count(RequestSleep), 0u);
        EXPECT_EQ(rig.host.close(), 1) << "while asleep";
    }
    {
        BeatdelayRig rig(BeatdelaySetup{.open = false});
        rig.host.addPinChange(5, PinBpm, legacy::StatusRun, 0);
        EXPECT_EQ(rig.host.close(), 1) << "before open, with an event pending";
    }
}
