// Pins: how open creates them, and what a change stores by datatype.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "probe_module.h"

namespace {

using Journal = std::vector<std::string>;
using Bytes = std::array<unsigned char, 8>;
constexpr unsigned char kU = 0xAA;  // a byte nobody wrote

const std::vector<int32_t> kFourPins = {legacy::DtEnum, legacy::DtBool, legacy::DtInt, legacy::DtFloatStream};

}  // namespace

TEST(LegacyPinOpen, PinCountIsTheLargerOfDeclaredAndHost) {
    struct Case {
        int32_t host;
        int32_t pins;
    };
    const Case cases[] = {{6, 6},
                          {4, 4},
                          {2, 4},
                          {0, 4},
                          {-7, 4},
                          {INT32_MIN, 4},
                          {LegacyModuleBase::kMaxPinCount, LegacyModuleBase::kMaxPinCount},
                          {INT32_MAX, LegacyModuleBase::kMaxPinCount}};
    for (const Case& c : cases) {
        SCOPED_TRACE("host answers " + std::to_string(c.host));
        ProbeModule probe(kFourPins);
        probe.hostClock = 12345;
        probe.hostPinCount = c.host;
        probe.dispatch(legacy::OpOpen, 0, 0, nullptr, 0.0f);
        EXPECT_EQ(probe.journal, (Journal{"host 3 0 0 0 0", "host 14 0 0 0 0"}));
        EXPECT_EQ(probe.getSampleClock(), 12345u);
        ASSERT_EQ(probe.getPinCount(), c.pins);
        for (int32_t k = 0; k < c.pins; ++k) {
            const LegacyPin* pin = probe.getPin(k);
            ASSERT_NE(pin, nullptr);
            const int32_t bindingOf = k < 4 ? k : 3;  // extra pins repeat the last declared one
            EXPECT_EQ(pin->getIndex(), k);
            EXPECT_EQ(pin->getStatus(), legacy::StatusStop);
            EXPECT_EQ(pin->getDatatype(), kFourPins[static_cast<std::size_t>(bindingOf)]);
            EXPECT_EQ(pin->getVariable(), probe.bound[static_cast<std::size_t>(bindingOf)].data());
        }
        EXPECT_EQ(probe.getPin(c.pins), nullptr);
        EXPECT_EQ(probe.getPin(-1), nullptr);
    }
}

// Open counts the declared pins, then sets them up asking again until the
// module answers false, then asks for the last declared pin once more: the
// number past the last pin is asked in both rounds, whatever the host's
// count.
TEST(LegacyPinOpen, AsksEachRoundUpToTheFirstFalseThenTheLastPinAgain) {
    const std::vector<int32_t> kAsked = {0, 1, 2, 3, 4, 0, 1, 2, 3, 4, 3};
    for (int32_t hostCount : {6, 5, 4, 2, 0, -1}) {
        SCOPED_TRACE("host answers " + std::to_string(hostCount));
        ProbeModule probe(kFourPins);
        probe.hostPinCount = hostCount;
        probe.open();
        EXPECT_EQ(probe.asked, kAsked);
    }
    ProbeModule withoutHost(kFourPins, /*withHost=*/false);
    withoutHost.open();
    EXPECT_EQ(withoutHost.asked, kAsked);
}

TEST(LegacyPinOpen, NoDeclaredPinMeansNoPinWhateverTheHostSays) {
    ProbeModule probe(std::vector<int32_t>{});
    probe.hostPinCount = 5;
    probe.open();
    EXPECT_EQ(probe.getPinCount(), 0);
    EXPECT_EQ(probe.getPin(0), nullptr);
    probe.addChange(0, 0, 2, 1);
    probe.processBlock(0, 4);  // the change names no pin: dropped
    EXPECT_FALSE(probe.hasPendingEvents());
}

TEST(LegacyPinOpen, WithoutACallbackTheClockStartsAtZeroAndOnlyDeclaredPinsExist) {
    ProbeModule probe(kFourPins, /*withHost=*/false);
    probe.hostClock = 999;
    probe.hostPinCount = 9;
    probe.open();
    EXPECT_EQ(probe.getSampleClock(), 0u);
    EXPECT_EQ(probe.getPinCount(), 4);
    EXPECT_TRUE(probe.journal.empty());
}

TEST(LegacyPinOpen, ASecondOpenBuildsThePinsAnew) {
    ProbeModule probe(kFourPins);
    probe.hostPinCount = 8;
    probe.open();
    ASSERT_EQ(probe.getPinCount(), 8);
    probe.hostPinCount = 0;
    probe.open();
    EXPECT_EQ(probe.getPinCount(), 4);
}

TEST(LegacyPinChange, StoresTheValueByDatatype) {
    struct Case {
        const char* what;
        int32_t datatype;
        int32_t status;
        int32_t value;
        Bytes member;     // the bound member afterwards
        Journal journal;  // requests and notifications, in order
        int32_t statusAfter;
    };
    const Case cases[] = {
        {"DtEnum keeps the low 16 bits only",
         legacy::DtEnum,
         1,
         0x7ABC1234,
         {0x34, 0x12, kU, kU, kU, kU, kU, kU},
         {"change pin 0 status 1 @40"},
         0},
        {"DtEnum 65535",
         legacy::DtEnum,
         2,
         0xFFFF,
         {0xFF, 0xFF, kU, kU, kU, kU, kU, kU},
         {"change pin 0 status 2 @40"},
         2},
        {"DtBool 7 is 1", legacy::DtBool, 2, 7, {1, kU, kU, kU, kU, kU, kU, kU}, {"change pin 0 status 2 @40"}, 2},
        {"DtBool 0x100 is 1, not its low byte",
         legacy::DtBool,
         0,
         0x100,
         {1, kU, kU, kU, kU, kU, kU, kU},
         {"change pin 0 status 0 @40"},
         0},
        {"DtBool 0 is 0", legacy::DtBool, 1, 0, {0, kU, kU, kU, kU, kU, kU, kU}, {"change pin 0 status 1 @40"}, 0},
        {"DtInt stores 32 bits",
         legacy::DtInt,
         2,
         -2023406815,
         {0x21, 0x43, 0x65, 0x87, kU, kU, kU, kU},
         {"change pin 0 status 2 @40"},
         2},
        {"DtForwarded sends the value first and stores nothing",
         legacy::DtForwarded,
         1,
         99,
         {kU, kU, kU, kU, kU, kU, kU, kU},
         {"host 2 0 99 0 0", "change pin 0 status 1 @40"},
         0},
        {"DtFloatStream stores nothing",
         legacy::DtFloatStream,
         2,
         5,
         {kU, kU, kU, kU, kU, kU, kU, kU},
         {"change pin 0 status 2 @40"},
         2},
        {"code 2 stores nothing", 2, 2, 5, {kU, kU, kU, kU, kU, kU, kU, kU}, {"change pin 0 status 2 @40"}, 2},
        {"code 3 stores nothing", 3, 2, 5, {kU, kU, kU, kU, kU, kU, kU, kU}, {"change pin 0 status 2 @40"}, 2},
        {"an unknown code stores nothing",
         77,
         2,
         5,
         {kU, kU, kU, kU, kU, kU, kU, kU},
         {"change pin 0 status 2 @40"},
         2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ProbeModule probe({c.datatype});
        probe.hostClock = 40;
        probe.open();
        probe.addChange(40, 0, c.status, c.value);
        probe.journal.clear();
        probe.processBlock(0, 1);
        probe.journal.pop_back();  // the one rendered stretch
        EXPECT_EQ(probe.bound[0], c.member);
        EXPECT_EQ(probe.journal, c.journal);
        EXPECT_EQ(probe.getPin(0)->getStatus(), c.statusAfter);
    }
}

// Extra pins write into the member of the last declared pin.
TEST(LegacyPinChange, ExtraPinsWriteIntoTheLastDeclaredMember) {
    ProbeModule probe({legacy::DtInt, legacy::DtEnum});
    probe.hostPinCount = 3;
    probe.open();
    probe.addChange(0, 2, 2, 0x00050006);
    probe.processBlock(0, 1);
    EXPECT_EQ(probe.bound[1], (Bytes{0x06, 0x00, kU, kU, kU, kU, kU, kU}));
    EXPECT_EQ(probe.bound[2], (Bytes{kU, kU, kU, kU, kU, kU, kU, kU}));
}

TEST(LegacyPinStatus, SendsIndexStatusAndZeroExtendedTimeAndKeepsItsOwnStatus) {
    ProbeModule probe({legacy::DtInt, legacy::DtFloatStream});
    probe.hostPinCount = 2;
    probe.open();
    probe.journal.clear();
    probe.getPin(1)->setStatus(0xFFFFFFFFu, legacy::StatusRun);
    probe.getPin(1)->setStatus(7, legacy::StatusOneOff);
    EXPECT_EQ(probe.journal, (Journal{"host 0 1 2 4294967295 0", "host 0 1 1 7 0"}));
    EXPECT_EQ(probe.getPin(1)->getStatus(), legacy::StatusStop);
}
