// The records header compiles on its own, first in its translation unit, and
// C lays out both generations' records exactly as C++ does.
#include "records.h"

#include <gtest/gtest.h>

#include <initializer_list>

#include "legacy_records.h"
#include "records_layout.h"

static_assert(sizeof(HostBlock) == (sizeof(void*) == 4 ? 48 : 72), "HostBlock compiles alone");

namespace {

// Constants of different enumerations, added as plain numbers.
long sum(std::initializer_list<long> values) {
    long total = 0;
    for (const long v : values) total += v;
    return total;
}

TEST(RecordsInC, NewerRecordsHaveTheSameLayoutAndConstants) {
    RecordsLayout c{};
    newerRecordsAsC(&c);
    EXPECT_EQ(c.hostBlock, sizeof(HostBlock));
    EXPECT_EQ(c.hostBlockProcess, offsetof(HostBlock, process));
    EXPECT_EQ(c.hostBlockReserved, offsetof(HostBlock, reserved));
    EXPECT_EQ(c.moduleProperties, sizeof(ModuleProperties));
    EXPECT_EQ(c.pinProperties, sizeof(PinProperties));
    EXPECT_EQ(c.pinPropertiesFlags, offsetof(PinProperties, flags));
    EXPECT_EQ(c.moduleEvent, sizeof(ModuleEvent));
    EXPECT_EQ(c.moduleEventTarget, offsetof(ModuleEvent, target));
    EXPECT_EQ(c.magic, kHostBlockMagic);
    EXPECT_EQ(c.someConstant, sum({kInterfaceVersion, OpGetPinProperties, GetPinBuffer, DtFloatStream, EventCall}));
}

TEST(RecordsInC, OlderRecordsHaveTheSameLayoutAndConstants) {
    RecordsLayout c{};
    olderRecordsAsC(&c);
    EXPECT_EQ(c.hostBlock, sizeof(LegacyHostBlock));
    EXPECT_EQ(c.hostBlockProcess, offsetof(LegacyHostBlock, processEntry));
    EXPECT_EQ(c.hostBlockReserved, offsetof(LegacyHostBlock, words4));
    EXPECT_EQ(c.moduleProperties, sizeof(LegacyModuleProperties));
    EXPECT_EQ(c.pinProperties, sizeof(LegacyPinProperties));
    EXPECT_EQ(c.pinPropertiesFlags, offsetof(LegacyPinProperties, listText));
    EXPECT_EQ(c.moduleEvent, sizeof(LegacyEventRecord));
    EXPECT_EQ(c.moduleEventTarget, offsetof(LegacyEventRecord, target));
    EXPECT_EQ(c.magic, kLegacyHostBlockMagic);
    EXPECT_EQ(c.someConstant,
              sum({legacy::OpNoPendingEvents, legacy::GetPinCount, legacy::DtFloatStream, legacy::EventData}));
}

}  // namespace
