// LegacyModuleBase: defaults, the opcode table and the close sequence.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "probe_module.h"

namespace {

using Journal = std::vector<std::string>;

// Tells an outside journal about close and destruction, which outlive it.
class ClosingProbe : public ProbeModule {
public:
    explicit ClosingProbe(Journal& outside) : ProbeModule({legacy::DtInt}), log(outside) {}
    ~ClosingProbe() override { log.push_back("destroyed"); }
    void close() override { log.push_back("close"); }

private:
    Journal& log;
};

int32_t dispatch(LegacyModuleBase& module, int32_t opcode, int32_t index = 0, int32_t value = 0,
                 void* pointer = nullptr, float real = 0.0f) {
    return LegacyModuleBase::dispatcherEntry(module.getHostBlock(), opcode, index, value, pointer, real);
}

}  // namespace

TEST(LegacyModuleBase, FreshInstanceDefaults) {
    ProbeModule probe;
    EXPECT_EQ(probe.getSampleRate(), 44100.0f);
    EXPECT_EQ(probe.getBlockSize(), 1024);
    EXPECT_EQ(probe.getSampleClock(), 0u);
    EXPECT_EQ(probe.getPinCount(), 0);
    EXPECT_FALSE(probe.hasPendingEvents());
    EXPECT_TRUE(probe.journal.empty());  // construction asks the host nothing
    EXPECT_EQ(probe.getHostBlock()->object, static_cast<void*>(&probe));
}

TEST(LegacyModuleBase, SampleRateAndBlockSizeAreStoredAsGiven) {
    ProbeModule probe;
    EXPECT_EQ(dispatch(probe, legacy::OpSetSampleRate, 0, 0, nullptr, 48000.0f), 0);
    EXPECT_EQ(probe.getSampleRate(), 48000.0f);
    dispatch(probe, legacy::OpSetSampleRate, 0, 0, nullptr, std::numeric_limits<float>::quiet_NaN());
    EXPECT_TRUE(std::isnan(probe.getSampleRate()));
    dispatch(probe, legacy::OpSetSampleRate, 0, 0, nullptr, std::numeric_limits<float>::infinity());
    EXPECT_EQ(probe.getSampleRate(), std::numeric_limits<float>::infinity());
    EXPECT_EQ(dispatch(probe, legacy::OpSetBlockSize, 0, 256), 0);
    EXPECT_EQ(probe.getBlockSize(), 256);
    dispatch(probe, legacy::OpSetBlockSize, 0, -3);
    EXPECT_EQ(probe.getBlockSize(), -3);
}

TEST(LegacyModuleBase, DefaultOperationsAnswerFalseAndWriteNothing) {
    ProbeModule probe;
    unsigned char untouched[64];
    std::memset(untouched, 0x5C, sizeof untouched);
    unsigned char record[64];
    std::memcpy(record, untouched, sizeof record);
    EXPECT_EQ(dispatch(probe, legacy::OpDescribeModule, 0, 0, record), 0);
    EXPECT_EQ(dispatch(probe, legacy::OpQueryA, 0, 0, record), 0);
    EXPECT_EQ(dispatch(probe, legacy::OpQueryB, 0, 0, record), 0);
    EXPECT_EQ(dispatch(probe, legacy::OpGetPinProperties, 0, 0, record), 0);  // the probe declares no pin
    EXPECT_EQ(std::memcmp(record, untouched, sizeof record), 0);
}

TEST(LegacyModuleBase, NullRecordsAreRefused) {
    ProbeModule probe({legacy::DtInt});
    EXPECT_EQ(dispatch(probe, legacy::OpGetPinProperties, 0, 0, nullptr), 0);
    EXPECT_EQ(dispatch(probe, legacy::OpDescribeModule, 0, 0, nullptr), 0);
    EXPECT_EQ(dispatch(probe, legacy::OpAddEvent, 0, 0, nullptr), 0);
    EXPECT_FALSE(probe.hasPendingEvents());
}

TEST(LegacyModuleBase, UnknownOpcodesAnswerZeroAndDoNothing) {
    ProbeModule probe({legacy::DtInt});
    for (int32_t opcode : {11, 12, 14, 100, -1, -10, INT32_MIN, INT32_MAX}) {
        SCOPED_TRACE(opcode);
        EXPECT_EQ(dispatch(probe, opcode, 1, 2, probe.getHostBlock(), 3.0f), 0);
    }
    EXPECT_TRUE(probe.journal.empty());
    EXPECT_EQ(probe.getPinCount(), 0);
}

TEST(LegacyModuleBase, NoPendingEventsFollowsTheList) {
    ProbeModule probe({legacy::DtInt});
    probe.open();
    EXPECT_EQ(dispatch(probe, legacy::OpNoPendingEvents), 1);
    LegacyEventRecord record{10, legacy::EventPinStatus, 2, 0, 0};
    EXPECT_EQ(dispatch(probe, legacy::OpAddEvent, 0, 0, &record), 0);
    EXPECT_EQ(dispatch(probe, legacy::OpNoPendingEvents), 0);
    LegacyModuleBase::processEntry(probe.getHostBlock(), 0, 10);
    EXPECT_EQ(dispatch(probe, legacy::OpNoPendingEvents), 0);  // its sample is the next block's first
    LegacyModuleBase::processEntry(probe.getHostBlock(), 0, 1);
    EXPECT_EQ(dispatch(probe, legacy::OpNoPendingEvents), 1);
}

TEST(LegacyModuleBase, CloseRunsCloseThenDestroysAndAnswersOne) {
    Journal outside;
    auto* probe = new ClosingProbe(outside);
    probe->addChange(100, 0, 2, 0);  // still pending: freed with the instance
    EXPECT_EQ(dispatch(*probe, legacy::OpClose), 1);
    EXPECT_EQ(outside, (Journal{"close", "destroyed"}));
}

TEST(LegacyModuleBase, DispatchOfCloseAloneAnswersZero) {
    Journal outside;
    ClosingProbe probe(outside);
    EXPECT_EQ(probe.dispatch(legacy::OpClose, 0, 0, nullptr, 0.0f), 0);
    EXPECT_EQ(outside, (Journal{"close"}));
}

TEST(LegacyModuleBase, EntriesIgnoreANullBlock) {
    EXPECT_EQ(LegacyModuleBase::dispatcherEntry(nullptr, legacy::OpClose, 0, 0, nullptr, 0.0f), 0);
    LegacyModuleBase::processEntry(nullptr, 0, 16);
}
