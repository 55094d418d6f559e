// processBlock: stretches between event times, the sample clock they run at,
// and the order in which events are applied, seen through ProbeModule.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "probe_module.h"

namespace {

using Journal = std::vector<std::string>;

struct Block {
    int32_t start;
    int32_t count;
};

struct SplitCase {
    const char* what;
    uint32_t clock;                         // host's clock at open
    std::vector<LegacyEventRecord> events;  // inserted in this order, after open
    std::vector<Block> blocks;
    Journal expected;
    uint32_t clockAfter;
    bool pendingAfter;
};

LegacyEventRecord change(uint32_t time, uint32_t pin) { return {time, legacy::EventPinStatus, 2, 0, pin}; }

const SplitCase kCases[] = {
    {"two events at c + 10, in insertion order, no rendering between them",
     1000,
     {change(1010, 0), change(1010, 1)},
     {{0, 64}},
     {"A 0 10 @1000", "change pin 0 status 2 @1010", "change pin 1 status 2 @1010", "A 10 54 @1010"},
     1064,
     false},
    {"an event at c + count waits; the next block applies it before any sample",
     1000,
     {change(1064, 0)},
     {{0, 64}, {0, 64}},
     {"A 0 64 @1000", "change pin 0 status 2 @1064", "A 0 64 @1064"},
     1128,
     false},
    {"an event at c is applied before the first sample",
     1000,
     {change(1000, 1)},
     {{0, 64}},
     {"change pin 1 status 2 @1000", "A 0 64 @1000"},
     1064,
     false},
    {"no event: one call with the block's start and count", 1000, {}, {{5, 64}}, {"A 5 64 @1000"}, 1064, false},
    {"an event after the end stays pending", 1000, {change(1100, 0)}, {{0, 64}}, {"A 0 64 @1000"}, 1064, true},
    {"an overdue event is applied at the current position",
     1000,
     {change(900, 0)},
     {{0, 64}},
     {"change pin 0 status 2 @1000", "A 0 64 @1000"},
     1064,
     false},
    {"several times inside one block, from a nonzero start",
     1000,
     {change(1007, 1), change(1003, 0), change(1050, 0), change(1007, 0)},
     {{16, 64}},
     {"A 16 3 @1000", "change pin 0 status 2 @1003", "A 19 4 @1003", "change pin 1 status 2 @1007",
      "change pin 0 status 2 @1007", "A 23 43 @1007", "change pin 0 status 2 @1050", "A 66 14 @1050"},
     1064,
     false},
    {"a block of one sample with an event at its end",
     1000,
     {change(1001, 0)},
     {{0, 1}, {1, 1}},
     {"A 0 1 @1000", "change pin 0 status 2 @1001", "A 1 1 @1001"},
     1002,
     false},
    {"count 0 or below renders and applies nothing and keeps the clock",
     1000,
     {change(1000, 0), change(990, 1)},
     {{0, 0}, {0, -5}, {3, INT32_MIN}},
     {},
     1000,
     true},
    {"a block whose end wraps applies the events on both sides of the wrap",
     0xFFFFFFF8u,
     {change(2, 1), change(0xFFFFFFFCu, 0)},
     {{0, 16}},
     {"A 0 4 @4294967288", "change pin 0 status 2 @4294967292", "A 4 6 @4294967292", "change pin 1 status 2 @2",
      "A 10 6 @2"},
     8,
     false},
    {"an event just after the wrap waits when the block ends before it",
     0xFFFFFFF0u,
     {change(4, 0)},
     {{0, 16}, {0, 16}},
     {"A 0 16 @4294967280", "A 0 4 @0", "change pin 0 status 2 @4", "A 4 12 @4"},
     16,
     false},
    {"data events: time, param1 and the low 16 bits of param2, signed",
     1000,
     {{1010, legacy::EventData, 42, 0x1234FFFF, 0}},
     {{0, 64}},
     {"A 0 10 @1000", "data 1010 42 -1 @1010", "A 10 54 @1010"},
     1064,
     false},
    {"unknown types and pins outside the array are dropped at their time",
     1000,
     {{1010, 7, 2, 0, 0}, {1010, 1, 2, 0, 0}, change(1020, 2), change(1030, 0xFFFFFFFFu)},
     {{0, 64}},
     {"A 0 10 @1000", "A 10 10 @1010", "A 20 10 @1020", "A 30 34 @1030"},
     1064,
     false},
};

}  // namespace

TEST(LegacyProcessBlock, SplitsAtEventTimes) {
    for (const SplitCase& c : kCases) {
        SCOPED_TRACE(c.what);
        ProbeModule probe({legacy::DtInt, legacy::DtInt});
        probe.hostClock = c.clock;
        probe.hostPinCount = 2;
        probe.dispatch(legacy::OpOpen, 0, 0, nullptr, 0.0f);
        for (const LegacyEventRecord& e : c.events) probe.insertEvent(e);
        probe.journal.clear();
        for (const Block& b : c.blocks) LegacyModuleBase::processEntry(probe.getHostBlock(), b.start, b.count);
        EXPECT_EQ(probe.journal, c.expected);
        EXPECT_EQ(probe.getSampleClock(), c.clockAfter);
        EXPECT_EQ(probe.hasPendingEvents(), c.pendingAfter);
    }
}

// The clock counts on modulo 2^32, through blocks of any length.
TEST(LegacyProcessBlock, WrapsTheClockToTheBlockEnd) {
    ProbeModule probe({legacy::DtInt});
    probe.hostClock = 0xFFFFFFFFu;
    probe.open();
    probe.processBlock(0, 1);
    EXPECT_EQ(probe.getSampleClock(), 0u);
    probe.processBlock(0, INT32_MAX);
    EXPECT_EQ(probe.getSampleClock(), 0x7FFFFFFFu);
}

TEST(LegacyProcessBlock, NewProcessFunctionRendersFromTheEventsSample) {
    ProbeModule probe({legacy::DtInt});
    probe.switchToB = true;
    probe.hostClock = 500;
    probe.open();
    probe.addChange(520, 0, 2, 0);
    probe.journal.clear();
    probe.processBlock(0, 64);
    probe.processBlock(64, 64);
    EXPECT_EQ(probe.journal, (Journal{"A 0 20 @500", "change pin 0 status 2 @520", "B 20 44 @520", "B 64 64 @564"}));
}

TEST(LegacyProcessBlock, ResumeBringsOverdueEventsUpToTheHostsClock) {
    ProbeModule probe({legacy::DtInt, legacy::DtInt});
    probe.hostPinCount = 2;
    probe.open();
    probe.addChange(200, 0, 2, 0);
    probe.addChange(600, 1, 2, 0);
    probe.hostClock = 500;
    probe.dispatch(legacy::OpResume, 0, 0, nullptr, 0.0f);
    EXPECT_EQ(probe.getSampleClock(), 500u);
    probe.journal.clear();
    probe.processBlock(0, 200);
    EXPECT_EQ(probe.journal,
              (Journal{"change pin 0 status 2 @500", "A 0 100 @500", "change pin 1 status 2 @600", "A 100 100 @600"}));
    EXPECT_EQ(probe.getSampleClock(), 700u);
}

// Before open there are no pins: a pin change is freed without effect.
TEST(LegacyProcessBlock, PinChangesBeforeOpenAreDropped) {
    ProbeModule probe({legacy::DtInt});
    probe.addChange(3, 0, 2, 0x01020304);
    probe.processBlock(0, 8);
    EXPECT_EQ(probe.journal, (Journal{"A 0 3 @0", "A 3 5 @3"}));
    EXPECT_FALSE(probe.hasPendingEvents());
    EXPECT_EQ(probe.bound[0][0], 0xAA);
}
