// A host that passes a null record pointer: every call that fills or reads a
// record answers 0, touches nothing and leaves the instance as it was.
#include <gtest/gtest.h>

#include "module_exports.h"
#include "beatdelay_rig.h"
#include "wavebank_rig.h"

TEST(NullRecords, GetModulePropertiesAnswersZeroForEveryIndex) {
    const ModuleExports exports = resolveModuleExports(wavebankLibrary());
    for (int32_t index : {0, 1, -1}) EXPECT_EQ(exports.getModuleProperties(index, nullptr), 0) << "index " << index;
    ModuleProperties record{};
    EXPECT_EQ(exports.getModuleProperties(0, &record), 1) << "the library still describes its module";
}

TEST(NullRecords, WavebankPinPropertiesAnswerZeroBeforeAndAfterOpen) {
    WavebankRig rig(WavebankSetup{.open = false});
    for (bool opened : {false, true}) {
        for (int32_t pin : {0, 1, 6, 7, -1})
            EXPECT_EQ(rig.host.dispatch(OpGetPinProperties, pin, 0, nullptr), 0)
                << "pin " << pin << " opened " << opened;
        if (!opened) rig.host.open();
        rig.host.clearRequests();
    }
    EXPECT_TRUE(rig.host.requests().empty());
    EXPECT_TRUE(rig.host.getPinProperties(6).has_value()) << "the instance still describes its pins";
}

TEST(NullRecords, BeatdelayRecordOpcodesAnswerZeroAndQueueNothing) {
    BeatdelayRig rig;
    struct Case {
        int32_t opcode;
        int32_t index;
    };
    const Case cases[] = {{legacy::OpGetPinProperties, 0},
                          {legacy::OpGetPinProperties, 3},
                          {legacy::OpGetPinProperties, 4},
                          {legacy::OpDescribeModule, 0},
                          {legacy::OpAddEvent, 0},
                          {legacy::OpQueryA, 0},
                          {legacy::OpQueryB, 0}};
    for (const Case& c : cases)
        EXPECT_EQ(rig.host.dispatch(c.opcode, c.index, 0, nullptr), 0) << "opcode " << c.opcode << " index " << c.index;
    EXPECT_EQ(rig.host.noPendingEvents(), 1) << "a null event record was queued";
    EXPECT_TRUE(rig.host.requests().empty());

    rig.host.processBlock(0, 64);
    EXPECT_TRUE(rig.delay.allWritten(0, 64)) << "the instance renders on";
    EXPECT_TRUE(rig.host.describeModule().has_value());
}
