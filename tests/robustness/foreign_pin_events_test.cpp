// Events that name no pin of the instance: indexes outside the created
// pins, far outside any 32-bit range, and any event before open. Each is
// dropped without a trace: no request to the host, no change of the
// process function, and (older generation) the event leaves the queue.
#include <gtest/gtest.h>

#include <climits>
#include <vector>

#include "beatdelay_rig.h"
#include "wavebank_rig.h"

namespace {

// Targets that name no pin of an instance with seven pins.
std::vector<intptr_t> foreignTargets() {
    std::vector<intptr_t> targets = {-1, 7, 8, 1000, INT32_MAX, INT32_MIN, INTPTR_MAX, INTPTR_MIN};
#if UINTPTR_MAX > 0xFFFFFFFFu
    // Above 32 bits with a real pin number in the low half: a narrowing
    // before the range test would deliver it to pin 5 or 6.
    targets.push_back((intptr_t{1} << 32) + PinOnOff);
    targets.push_back((intptr_t{1} << 32) + PinOutput);
    targets.push_back(static_cast<intptr_t>(0xffffffff00000000u) + PinOnOff);
#endif
    return targets;
}

ModuleEvent statusEvent(intptr_t target, int32_t status) {
    ModuleEvent event{};
    event.type = EventPinStatus;
    event.value = status;
    event.target = target;
    return event;
}

}  // namespace

TEST(ForeignPinEvents, WavebankDropsStatusEventsForPinsItDoesNotHave) {
    WavebankRig rig;
    const ProcessEntry before = rig.host.block()->process;
    for (intptr_t target : foreignTargets()) {
        for (int32_t status : {StatusStop, StatusOneOff, StatusRun}) {
            // With On/Off at 0 a delivered event would switch to the sleeping function.
            rig.set(PinOnOff, 0);
            rig.host.sendEvent(statusEvent(target, status));
            EXPECT_EQ(rig.host.block()->process, before) << "target " << target << " reached a pin";
            // With On/Off at 1 it would ask for the clock and announce the Output.
            rig.set(PinOnOff, 1);
            rig.host.sendEvent(statusEvent(target, status));
            EXPECT_TRUE(rig.host.requests().empty()) << "target " << target << " reached a pin";
        }
    }
    rig.host.process(0, 64);
    EXPECT_TRUE(rig.output.allWritten(0, 64)) << "the instance renders on";
}

TEST(ForeignPinEvents, WavebankDropsEveryStatusEventBeforeOpen) {
    WavebankRig rig(WavebankSetup{.open = false, .onOff = 0});
    const ProcessEntry before = rig.host.block()->process;
    for (intptr_t target = -1; target <= 7; ++target) rig.host.sendEvent(statusEvent(target, StatusRun));
    EXPECT_EQ(rig.host.block()->process, before);
    EXPECT_TRUE(rig.host.requests().empty());
    rig.host.process(0, 64);
    EXPECT_FALSE(rig.output.allWritten(0, 1)) << "rendered before open";
    EXPECT_TRUE(rig.output.guardsIntact());
}

TEST(ForeignPinEvents, BeatdelayDropsDueEventsForPinsItDoesNotHave) {
    BeatdelayRig rig;  // four pins: 0 to 3
    const uint32_t targets[] = {4, 5, 1023, 1024, 0x7fffffffu, 0x80000000u, 0xffffffffu};
    uint32_t time = 1000;
    for (uint32_t target : targets)
        for (int32_t status : {legacy::StatusStop, legacy::StatusOneOff, legacy::StatusRun})
            rig.host.addPinChange(time += 3, target, status, 1);
    rig.host.processBlock(0, 128);
    EXPECT_TRUE(rig.host.requests().empty()) << "an event reached a pin";
    EXPECT_EQ(rig.host.noPendingEvents(), 1) << "due events stayed queued";
    EXPECT_TRUE(rig.delay.allWritten(0, 128));
    EXPECT_EQ(rig.delay.firstTouchedOutside(0, 128), std::nullopt);
}

TEST(ForeignPinEvents, BeatdelayDropsEventsDueBeforeOpenAndKeepsLaterOnes) {
    BeatdelayRig rig(BeatdelaySetup{.open = false});
    // Due in the first block (the instance's clock is 0 before open), and
    // far later.
    rig.host.addPinChange(10, PinBpm, legacy::StatusRun, 0);
    rig.host.addPinChange(20, PinQuantize, legacy::StatusOneOff, 3);
    rig.host.addPinChange(5000, PinDotted, legacy::StatusRun, 1);
    rig.host.processBlock(0, 64);
    EXPECT_TRUE(rig.host.requests().empty()) << "an event reached a pin before open";
    EXPECT_EQ(rig.host.noPendingEvents(), 0) << "the later event was lost";

    // After open the later event is applied at its time.
    rig.host.script().sampleClock = 4990;
    rig.host.open();
    rig.host.clearRequests();
    rig.host.processBlock(0, 64);
    ASSERT_EQ(rig.host.requests().count(legacy::SetPinStatus), 1u);
    EXPECT_EQ(rig.host.requests().withOpcode(legacy::SetPinStatus)[0].clock(), 5000u);
    EXPECT_EQ(rig.host.noPendingEvents(), 1);
}
