// Allocations that fail, pin counts too large to allocate, and what an
// instance leaves behind: both real plug-ins, with the allocation ledger
// refusing their (non-throwing) allocations on demand and counting every
// block still alive after the instance is gone.
#include <gtest/gtest.h>

#include <climits>
#include <vector>

#include "allocation_ledger.h"
#include "beatdelay/frame/event_list.h"
#include "beatdelay_rig.h"
#include "wavebank_rig.h"

namespace {

// Loads both libraries before any baseline is taken: the loader's own
// blocks are not the plug-ins'.
class AllocationFailure : public ::testing::Test {
protected:
    void SetUp() override {
        wavebankLibrary();
        beatdelayLibrary();
        ledger::resetLargestNothrowRequest();
    }
};

// Blocks alive before and after `scenario`, which creates and closes its
// instances and hosts itself.
template <typename F>
long leftAlive(F scenario) {
    const long before = ledger::live();
    scenario();
    return ledger::live() - before;
}

}  // namespace

// The nodes reserved at open all pending: an event for which the heap then
// refuses a node is dropped, and the next one is not. A node that an applied
// event gave back takes an event even while the heap refuses. Close frees
// every node, pending or spare.
TEST_F(AllocationFailure, BeatdelayDropsAnEventWhoseNodeCannotBeAllocated) {
    const long left = leftAlive([] {
        BeatdelayRig rig;
        for (std::size_t k = 0; k < EventList::kReservedNodes; ++k)
            EXPECT_EQ(rig.host.addEvent(100000, 7, 0, 0, 0), 0);  // far ahead, of no type: no effect
        {
            ledger::Refusal refusal;
            EXPECT_EQ(rig.host.addPinChange(1010, PinBpm, legacy::StatusRun, 0), 0);
        }
        EXPECT_EQ(rig.host.addPinChange(1020, PinBpm, legacy::StatusRun, 0), 0);
        rig.host.processBlock(0, 64);
        EXPECT_EQ(rig.host.requests().count(legacy::SetPinStatus), 1u)
            << "the refused event was queued, or the next one lost";
        EXPECT_TRUE(rig.delay.allWritten(0, 64));
        {
            ledger::Refusal refusal;
            EXPECT_EQ(rig.host.addPinChange(1070, PinBpm, legacy::StatusStop, 0), 0);
        }
        rig.host.processBlock(64, 64);
        EXPECT_EQ(rig.host.requests().count(legacy::SetPinStatus), 2u) << "the spare node was not taken";
        EXPECT_EQ(rig.host.noPendingEvents(), 0) << "the events far ahead";
    });
    EXPECT_EQ(left, 0);
}

TEST_F(AllocationFailure, AnInstanceWhosePinsCannotBeAllocatedRunsWithoutPins) {
    const long left = leftAlive([] {
        WavebankRig osc(WavebankSetup{.open = false});
        {
            ledger::Refusal refusal;
            osc.host.open();
        }
        osc.host.clearRequests();
        osc.change(PinOnOff, 1);
        EXPECT_EQ(osc.host.requests().count(SetPinStatus), 0u) << "a pin exists";
        osc.host.process(0, 64);
        EXPECT_TRUE(osc.output.allWritten(0, 64)) << "open did not name the renderer";

        BeatdelayRig tempo(BeatdelaySetup{.open = false});
        {
            ledger::Refusal refusal;
            tempo.host.open();
        }
        tempo.host.addPinChange(1000, PinBpm, legacy::StatusRun, 0);
        tempo.host.processBlock(0, 64);
        EXPECT_EQ(tempo.host.requests().count(legacy::SetPinStatus), 0u) << "a pin exists";
        EXPECT_EQ(tempo.host.noPendingEvents(), 1);
        EXPECT_TRUE(tempo.delay.allWritten(0, 64));
    });
    EXPECT_EQ(left, 0);
}

TEST_F(AllocationFailure, FactoriesAnswerNullWhenTheInstanceCannotBeAllocated) {
    const ModuleExports exports = resolveModuleExports(wavebankLibrary());
    const LegacyMainEntry main = resolveLegacyMain(beatdelayLibrary());
    const long left = leftAlive([&] {
        ledger::Refusal refusal;
        EXPECT_EQ(exports.makeModule(0, kModuleKind, nullptr, 0), nullptr);
        EXPECT_EQ(main(nullptr), nullptr);
    });
    EXPECT_EQ(left, 0);
}

TEST_F(AllocationFailure, HugePinCountsAllocateNoHugeArray) {
    std::vector<intptr_t> counts = {65537, INT32_MAX, -1, INT32_MIN};
#if UINTPTR_MAX > 0xFFFFFFFFu
    // The answer is a 32-bit number: these read as 0 and INT32_MAX.
    counts.push_back(intptr_t{1} << 40);
    counts.push_back((intptr_t{1} << 40) + INT32_MAX);
#endif
    for (intptr_t count : counts) {
        const long left = leftAlive([&] {
            ledger::resetLargestNothrowRequest();
            QuietWavebankRig osc(WavebankSetup{.pinCount = count, .open = false});
            osc.open();
            // No pins: a status event changes nothing and asks nothing.
            osc.clearRequests();
            osc.status(PinOnOff, StatusRun);
            EXPECT_EQ(osc.requests().count(SetPinStatus), 0u) << "count " << count;
            osc.process(0, 64);
            EXPECT_TRUE(osc.output.allWritten(0, 64)) << "count " << count;
            osc.close();

            QuietBeatdelayRig tempo(BeatdelaySetup{.pinCount = count, .clock = 0, .open = false});
            tempo.open();
            tempo.process(0, 64);
            EXPECT_TRUE(tempo.delay.allWritten(0, 64)) << "count " << count;
            tempo.close();
            // Both module objects are the largest requests; a pin array never comes close.
            EXPECT_LT(ledger::largestNothrowRequest(), std::size_t{1} << 20) << "count " << count;
        });
        EXPECT_EQ(left, 0) << "count " << count;
    }
}

TEST_F(AllocationFailure, NothingIsLeftAfterCloseWhateverTheHostDid) {
    const long left = leftAlive([] {
        // A second and a third open: each replaces the pins.
        WavebankRig osc(WavebankSetup{.pinCount = 9});
        osc.host.script().pinCount = 7;
        osc.host.open();
        osc.host.open();
        osc.change(PinOnOff, 0);
        for (int i = 0; i < 20; ++i) osc.host.process(0, 64);  // asleep, asked to sleep

        BeatdelayRig tempo(BeatdelaySetup{.pinCount = 6});
        tempo.host.open();
        // Events pending at close: due ones never rendered, later ones,
        // ones for pins that do not exist.
        for (uint32_t i = 0; i < 50; ++i) tempo.host.addPinChange(1000 + 10 * i, i % 8, legacy::StatusRun, 1);
        tempo.host.processBlock(0, 64);
        EXPECT_EQ(tempo.host.noPendingEvents(), 0);
    });
    EXPECT_EQ(left, 0);
}
