// The tempo module through the real plug-in: texts, pins, the delay time,
// changes at their exact sample, status propagation and the sleep request.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "plugin_fixture.h"

namespace {

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

// Splits a text at line feeds, keeping empty lines.
std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> found(1);
    for (char c : text) {
        if (c == '\n')
            found.emplace_back();
        else
            found.back() += c;
    }
    return found;
}

}  // namespace

TEST(TempoPluginTexts, DescribeModuleWritesTheThreeTextsOnly) {
    LegacyModuleHost host(pluginPath());
    struct {
        LegacyModuleProperties properties;
        uint32_t hostFields[4];
    } record;
    std::memset(&record, 0x5C, sizeof record);
    ASSERT_EQ(host.dispatch(legacy::OpDescribeModule, 0, 0, &record), 1);
    EXPECT_STREQ(record.properties.name, "Tessaly Quaverly");
    EXPECT_STREQ(record.properties.identifier, "Tessaly Quaverly Time");
    for (uint32_t word : record.hostFields) EXPECT_EQ(word, 0x5C5C5C5Cu);

    const std::string about = record.properties.about;
    const std::vector<std::string> text = lines(about);
    ASSERT_EQ(text.size(), 10u) << about;
    EXPECT_EQ(text[0], "Tessaly | Quaverly Time v1.0");
    EXPECT_TRUE(text[2].empty());
    EXPECT_TRUE(text[5].empty());
    for (std::size_t i : {1u, 3u, 4u, 6u, 7u, 8u, 9u}) EXPECT_FALSE(text[i].empty()) << "line " << i + 1;
    for (std::size_t i : {6u, 7u, 8u, 9u}) EXPECT_NE(text[i].find("Tessaly"), std::string::npos) << "line " << i + 1;
    EXPECT_EQ(about.find('\r'), std::string::npos);
}

TEST(TempoPluginTexts, PinPropertiesWriteOnlyTheFieldsAPinNeeds) {
    LegacyModuleHost host(pluginPath());
    const char* const kKept = "kept";
    struct Case {
        int32_t index;
        const char* name;
        int32_t direction;
        int32_t datatype;
        const char* defaultText;  // kKept: the field is left alone
        const char* listText;
    };
    const Case cases[] = {
        {0, "BPM", legacy::DirectionInput, legacy::DtFloatStream, "120", kKept},
        {1, "quantize", legacy::DirectionInput, legacy::DtEnum, "1",
         "1 note=0,1/2 note=1,1/4 note=2,1/8 note=3,1/16 note=4,1/32 note=5,1/64 note=6"},
        {2, "dotted", legacy::DirectionInput, legacy::DtEnum, "0", "NO=0,YES=1"},
        {3, "delay time", legacy::DirectionOutput, legacy::DtFloatStream, kKept, kKept},
    };
    std::vector<void*> variables;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LegacyPinProperties record{nullptr, -9, -9, kKept, kKept, kKept};
        ASSERT_TRUE(host.getPinProperties(c.index, record));
        EXPECT_STREQ(record.name, c.name);
        EXPECT_EQ(record.direction, c.direction);
        EXPECT_EQ(record.datatype, c.datatype);
        if (c.defaultText == kKept) {
            EXPECT_EQ(record.defaultText, kKept);
        } else {
            EXPECT_STREQ(record.defaultText, c.defaultText);
        }
        if (c.listText == kKept) {
            EXPECT_EQ(record.listText, kKept);
        } else {
            EXPECT_STREQ(record.listText, c.listText);
        }
        EXPECT_NE(record.variable, nullptr);
        variables.push_back(record.variable);
    }
    for (std::size_t i = 0; i < variables.size(); ++i)
        for (std::size_t j = i + 1; j < variables.size(); ++j) EXPECT_NE(variables[i], variables[j]);

    for (int32_t index : {4, 5, 100, -1, INT32_MIN, INT32_MAX}) {
        SCOPED_TRACE(index);
        LegacyPinProperties record{nullptr, -9, -9, kKept, kKept, kKept};
        EXPECT_FALSE(host.getPinProperties(index, record));
        EXPECT_EQ(record.variable, nullptr);
        EXPECT_EQ(record.direction, -9);
        EXPECT_EQ(record.name, kKept);
    }
}

// The delay time for a whole block, against values worked out by hand: the
// float nearest the exact note length / 100 (the formula rounds to it for
// every case here).
TEST_F(TempoPluginTest, DelayTimeTable) {
    struct Case {
        float bpm;
        int32_t quantizeWord;  // value word of the quantize change
        int32_t dottedWord;
        float expected;
    };
    const Case cases[] = {
        {120.0f, 1, 0, 0.01f},
        {120.0f, 1, 1, 0.005f},
        {120.0f, 0, 0, 0.02f},
        {120.0f, 2, 0, 0.005f},
        {120.0f, 3, 0, 0.0025f},
        {120.0f, 4, 0, 0.00125f},
        {120.0f, 5, 0, 0.000625f},
        {120.0f, 6, 0, 0.0003125f},
        {12.0f, 2, 0, 0.05f},
        {120.0f, 0, 1, 0.01f},
        {120.0f, 6, 1, 0.00015625f},
        {60.0f, 2, 0, 0.01f},
        {90.0f, 2, 0, 0x1.b4e81cp-8f},    // 1/150
        {133.0f, 3, 1, 0x1.27a6b0p-10f},  // 3/2660
        // Out of the list: as "1/4 note".
        {120.0f, 7, 0, 0.005f},
        {120.0f, 0xFFFF, 0, 0.005f},
        {120.0f, 0x1FFFF, 0, 0.005f},
        {120.0f, -1, 0, 0.005f},
        // Only 1 halves.
        {120.0f, 1, 2, 0.01f},
        {120.0f, 1, 0x10001, 0.005f},
        {120.0f, 1, -1, 0.01f},
        // Tempo that is not positive, or infinite.
        {0.0f, 1, 0, 0.0f},
        {-0.0f, 1, 0, 0.0f},
        {-5.0f, 1, 0, 0.0f},
        {kNaN, 1, 1, 0.0f},
        {kInf, 1, 0, 0.0f},
        {-kInf, 1, 0, 0.0f},
    };
    uint32_t clock = kStart;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "bpm " << c.bpm << " quantize " << c.quantizeWord << " dotted "
                                        << c.dottedWord);
        bpm.fill(c.bpm);
        resetOutput();
        host->addPinChange(clock, PinQuantize, legacy::StatusOneOff, c.quantizeWord);
        host->addPinChange(clock, PinDotted, legacy::StatusOneOff, c.dottedWord);
        render(0, 32);
        clock += 32;
        EXPECT_TRUE(outputIs(0, 32, c.expected));
    }
}

TEST_F(TempoPluginTest, BlockMixingTempoSamplesWritesEachOnItsOwn) {
    const float tempo[] = {120.0f, 0.0f, 60.0f, -1.0f, kNaN, 240.0f, kInf, -0.0f, 1e-30f, 120.0f};
    const float expected[] = {0.01f, 0.0f, 0.02f,           0.0f, 0.0f, 0.005f,
                              0.0f,  0.0f, 0x1.e4ad18p+99f, 0.01f};  // 1.2 / float(1e-30)
    for (std::size_t i = 0; i < std::size(tempo); ++i) bpm[i] = tempo[i];
    render(0, static_cast<int32_t>(std::size(tempo)));
    for (std::size_t i = 0; i < std::size(tempo); ++i) EXPECT_TRUE(outputIs(i, i + 1, expected[i])) << i;
}

// A change at a sample inside a block changes the output from exactly that
// sample on, at any start offset.
TEST_F(TempoPluginTest, ChangesTakeEffectAtTheirExactSample) {
    host->addPinChange(kStart + 37, PinQuantize, legacy::StatusOneOff, 0);
    host->addPinChange(kStart + 50, PinDotted, legacy::StatusOneOff, 1);
    render(8, 64);
    EXPECT_TRUE(outputIs(8, 8 + 37, 0.01f));
    EXPECT_TRUE(outputIs(8 + 37, 8 + 50, 0.02f));
    EXPECT_TRUE(outputIs(8 + 50, 8 + 64, 0.01f));
}

TEST_F(TempoPluginTest, EventsAtTheBlocksFirstSampleAndJustAfterIt) {
    host->addPinChange(kStart, PinQuantize, legacy::StatusOneOff, 0);
    host->addPinChange(kStart + 64, PinDotted, legacy::StatusOneOff, 1);
    render(0, 64);
    EXPECT_TRUE(outputIs(0, 64, 0.02f));
    EXPECT_EQ(host->noPendingEvents(), 0);
    render(64, 64);
    EXPECT_TRUE(outputIs(64, 128, 0.01f));
    EXPECT_EQ(host->noPendingEvents(), 1);
    const std::vector<HostRequest> status = host->requests().withOpcode(legacy::SetPinStatus);
    ASSERT_EQ(status.size(), 2u);
    EXPECT_EQ(status[0].clock(), kStart);
    EXPECT_EQ(status[1].clock(), kStart + 64);
}

TEST_F(TempoPluginTest, EqualTimesApplyInInsertionOrder) {
    host->addPinChange(kStart + 10, PinQuantize, legacy::StatusOneOff, 0);
    host->addPinChange(kStart + 10, PinQuantize, legacy::StatusOneOff, 4);  // the later one wins
    host->addPinChange(kStart + 20, PinQuantize, legacy::StatusOneOff, 3);
    host->addPinChange(kStart + 20, PinQuantize, legacy::StatusOneOff, 6);
    render(0, 32);
    EXPECT_TRUE(outputIs(0, 10, 0.01f));
    EXPECT_TRUE(outputIs(10, 20, 0.00125f));
    EXPECT_TRUE(outputIs(20, 32, 0.0003125f));
}

TEST_F(TempoPluginTest, InsertionOrderIsByTimeThenArrival) {
    // Times 5, 3, 5, 1 (after the block start); each sets another note value.
    host->addPinChange(kStart + 5, PinQuantize, legacy::StatusOneOff, 3);
    host->addPinChange(kStart + 3, PinQuantize, legacy::StatusOneOff, 0);
    host->addPinChange(kStart + 5, PinQuantize, legacy::StatusOneOff, 6);
    host->addPinChange(kStart + 1, PinQuantize, legacy::StatusOneOff, 2);
    render(0, 8);
    const float expected[] = {0.01f, 0.005f, 0.005f, 0.02f, 0.02f, 0.0003125f, 0.0003125f, 0.0003125f};
    for (std::size_t i = 0; i < 8; ++i) EXPECT_TRUE(outputIs(i, i + 1, expected[i]));
}

// The host overwrites its record right after OpAddEvent; so does this test
// with a record of its own.
TEST_F(TempoPluginTest, TheHostsRecordIsCopied) {
    LegacyEventRecord record{kStart + 4, legacy::EventPinStatus, legacy::StatusOneOff, 0, PinQuantize};
    ASSERT_EQ(host->dispatch(legacy::OpAddEvent, 0, 0, &record), 0);
    record = LegacyEventRecord{kStart + 1, legacy::EventPinStatus, legacy::StatusRun, 6, PinDotted};
    render(0, 8);
    EXPECT_TRUE(outputIs(0, 4, 0.01f));
    EXPECT_TRUE(outputIs(4, 8, 0.02f));
}

TEST_F(TempoPluginTest, ResumeAppliesOverdueEventsAtTheNewClock) {
    host->addPinChange(kStart + 200, PinQuantize, legacy::StatusOneOff, 0);
    host->addPinChange(kStart + 600, PinDotted, legacy::StatusOneOff, 1);
    host->script().sampleClock = kStart + 500;
    EXPECT_EQ(host->resume(), 0);
    render(0, 200);
    EXPECT_TRUE(outputIs(0, 100, 0.02f));
    EXPECT_TRUE(outputIs(100, 200, 0.01f));
    const std::vector<HostRequest> status = host->requests().withOpcode(legacy::SetPinStatus);
    ASSERT_EQ(status.size(), 2u);
    EXPECT_EQ(status[0].clock(), kStart + 500);
    EXPECT_EQ(status[1].clock(), kStart + 600);
}

TEST_F(TempoPluginTest, OverdueEventsApplyBeforeTheNextSample) {
    render(0, 64);
    host->addPinChange(kStart + 30, PinQuantize, legacy::StatusOneOff, 0);
    render(64, 64);
    EXPECT_TRUE(outputIs(0, 64, 0.01f));
    EXPECT_TRUE(outputIs(64, 128, 0.02f));
    const std::vector<HostRequest> status = host->requests().withOpcode(legacy::SetPinStatus);
    ASSERT_EQ(status.size(), 1u);
    EXPECT_EQ(status[0].clock(), kStart + 64);
}

TEST_F(TempoPluginTest, BlocksOfNoSampleDoNothing) {
    host->addPinChange(kStart, PinQuantize, legacy::StatusOneOff, 0);
    host->processBlock(0, 0);
    host->processBlock(0, -64);
    EXPECT_EQ(out.firstTouchedOutside(0, 0), std::nullopt);
    EXPECT_EQ(host->noPendingEvents(), 0);
    EXPECT_TRUE(host->requests().empty());
    render(0, 16);  // the clock did not move: the change is at the first sample
    EXPECT_TRUE(outputIs(0, 16, 0.02f));
    ASSERT_EQ(host->requests().withOpcode(legacy::SetPinStatus).size(), 1u);
    EXPECT_EQ(host->requests().withOpcode(legacy::SetPinStatus)[0].clock(), kStart);
}

// Each change publishes the highest input status on pin 3, stamped with the
// change's sample; a one-off input reads as stopped after its notification.
TEST_F(TempoPluginTest, OutputStatusIsTheHighestInputStatusAtTheEventsSample) {
    struct Step {
        uint32_t offset;
        uint32_t pin;
        int32_t status;
        int32_t published;
    };
    const Step steps[] = {
        {3, PinBpm, legacy::StatusRun, legacy::StatusRun},
        {5, PinQuantize, legacy::StatusOneOff, legacy::StatusRun},
        {5, PinDotted, legacy::StatusStop, legacy::StatusRun},
        {9, PinBpm, legacy::StatusStop, legacy::StatusStop},
        {12, PinDotted, legacy::StatusOneOff, legacy::StatusOneOff},
        {12, PinQuantize, legacy::StatusStop, legacy::StatusStop},  // dotted's one-off is over
        {20, PinDotted, legacy::StatusRun, legacy::StatusRun},
        {21, PinQuantize, legacy::StatusOneOff, legacy::StatusRun},
        {22, PinDotted, 7, 7},  // compared as numbers
        {23, PinDotted, -4, legacy::StatusStop},
        {24, PinBpm, -2, legacy::StatusStop},
        {25, PinQuantize, -7, -2},  // all three below StatusStop: the greatest of them
    };
    for (const Step& s : steps) host->addPinChange(kStart + s.offset, s.pin, s.status, 1);
    render(0, 32);
    const std::vector<HostRequest> status = host->requests().withOpcode(legacy::SetPinStatus);
    ASSERT_EQ(status.size(), std::size(steps));
    for (std::size_t i = 0; i < std::size(steps); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(status[i].index, static_cast<int32_t>(PinDelayTime));
        EXPECT_EQ(status[i].value, steps[i].published);
        EXPECT_TRUE(status[i].pointerIsClock());
        EXPECT_EQ(status[i].clock(), kStart + steps[i].offset);
        EXPECT_EQ(status[i].fourth, 0);
    }
}

// With no input running, RequestSleep comes at the end of the call that
// brings the countdown (the block size) to 0 or below, and on every call
// after it.
TEST_F(TempoPluginTest, SleepRequestAfterOneBlockSizeOfSamples) {
    host->setBlockSize(100);
    host->addPinChange(kStart, PinQuantize, legacy::StatusOneOff, 2);
    const std::size_t expected[] = {0, 0, 1, 2, 3};
    for (std::size_t block = 0; block < std::size(expected); ++block) {
        render(static_cast<int32_t>(block * 40), 40);
        EXPECT_EQ(host->requests().count(legacy::RequestSleep), expected[block]) << "after block " << block;
    }
    EXPECT_TRUE(outputIs(0, 200, 0.005f));  // the module goes on rendering while it waits
    EXPECT_EQ(host->requests().back().opcode, legacy::RequestSleep);
    EXPECT_EQ(host->requests().back().index, 0);
    EXPECT_EQ(host->requests().back().pointer, 0);
}

// A host that never sets the block size: the countdown is 1024 samples.
TEST_F(TempoPluginTest, CountdownIsTheDefaultBlockSizeUntilTheHostSetsOne) {
    host->addPinChange(kStart, PinQuantize, legacy::StatusOneOff, 2);
    render(0, 512);
    render(0, 511);
    EXPECT_EQ(host->requests().count(legacy::RequestSleep), 0u);
    render(511, 1);
    EXPECT_EQ(host->requests().count(legacy::RequestSleep), 1u);
}

// In this generation a count of 0 is no block either, like a negative
// start or count: a sleeping instance that asks on every block asks nothing
// for such a call, renders nothing, applies no event and keeps its clock.
TEST_F(TempoPluginTest, EmptyAndNegativeCallsAreNoBlockEvenWhenAsleep) {
    host->setBlockSize(40);
    host->addPinChange(kStart, PinQuantize, legacy::StatusOneOff, 2);
    render(0, 40);
    ASSERT_EQ(host->requests().count(legacy::RequestSleep), 1u);
    host->addPinChange(kStart + 40, PinDotted, legacy::StatusOneOff, 1);  // due at the next sample
    host->clearRequests();
    resetOutput();
    for (const auto& [start, count] :
         {std::pair{40, 0}, {static_cast<int32_t>(kSize), 0}, {0, -1}, {-1, 0}, {-1, 8}, {INT32_MIN, INT32_MIN}})
        host->processBlock(start, count);
    EXPECT_TRUE(host->requests().empty());
    EXPECT_EQ(out.firstTouchedOutside(0, 0), std::nullopt);
    EXPECT_EQ(host->noPendingEvents(), 0) << "the event waits for a block";
    render(40, 8);  // the event's sample comes first: the clock did not move
    EXPECT_TRUE(outputIs(40, 48, 0.0025f));
    EXPECT_EQ(host->noPendingEvents(), 1);
}

TEST_F(TempoPluginTest, NoSleepRequestWhileAnEventIsPending) {
    host->setBlockSize(50);
    host->addPinChange(kStart, PinBpm, legacy::StatusStop, 0);
    host->addEvent(kStart + 200, legacy::EventData, 1, 2, 0);  // restarts no countdown
    for (int32_t block = 0; block < 3; ++block) render(block * 64, 64);
    EXPECT_EQ(host->requests().count(legacy::RequestSleep), 0u);
    render(192, 64);  // 8 samples with the event pending, then 56 without it
    EXPECT_EQ(host->requests().count(legacy::RequestSleep), 1u);
    EXPECT_EQ(host->noPendingEvents(), 1);
}

TEST_F(TempoPluginTest, ANewStopRestartsTheCountdown) {
    host->setBlockSize(50);
    host->addPinChange(kStart, PinBpm, legacy::StatusStop, 0);
    host->addPinChange(kStart + 40, PinBpm, legacy::StatusStop, 0);
    render(0, 64);  // 40 samples, then a fresh countdown of 50 that has 24 done
    EXPECT_EQ(host->requests().count(legacy::RequestSleep), 0u);
    render(64, 26);
    EXPECT_EQ(host->requests().count(legacy::RequestSleep), 1u);
}

TEST_F(TempoPluginTest, ARunningInputNeverSleeps) {
    host->setBlockSize(16);
    host->addPinChange(kStart, PinBpm, legacy::StatusRun, 0);
    for (int32_t block = 0; block < 8; ++block) render(block * 64, 64);
    EXPECT_EQ(host->requests().count(legacy::RequestSleep), 0u);
    const std::vector<HostRequest> status = host->requests().withOpcode(legacy::SetPinStatus);
    ASSERT_EQ(status.size(), 1u);
    EXPECT_EQ(status[0].value, legacy::StatusRun);
    EXPECT_TRUE(outputIs(0, 512, 0.01f));
}

TEST_F(TempoPluginTest, NoPendingEventsAnswersForTheQueue) {
    EXPECT_EQ(host->noPendingEvents(), 1);
    host->addPinChange(kStart + 100, PinQuantize, legacy::StatusOneOff, 0);
    EXPECT_EQ(host->noPendingEvents(), 0);
    render(0, 100);
    EXPECT_EQ(host->noPendingEvents(), 0);
    render(100, 1);
    EXPECT_EQ(host->noPendingEvents(), 1);
}

// A host that ignores RequestSleep for hours: the countdown must not wrap
// round to a large positive value and stop the requests. No buffers are
// bound, so the huge blocks render nothing.
TEST(TempoPluginSleep, CountdownSaturatesWhenTheHostIgnoresTheRequest) {
    HostScript script;
    script.pinCount = 4;
    LegacyModuleHost host(pluginPath(), script);
    host.open();
    host.setBlockSize(10);
    host.addPinChange(0, PinQuantize, legacy::StatusOneOff, 0);
    for (int i = 0; i < 4; ++i) host.processBlock(0, INT32_MAX);
    EXPECT_EQ(host.requests().count(legacy::RequestSleep), 4u);
}

// Declared pins: 4. The host may ask for more, never for fewer; a change on
// a pin that exists reaches the module (which then publishes a status).
TEST(TempoPluginPins, PinCountIsTheLargerOfFourAndTheHostsCount) {
    struct Case {
        int32_t hostCount;
        uint32_t pins;
    };
    for (const Case& c : {Case{6, 6}, Case{2, 4}, Case{0, 4}, Case{-1, 4}}) {
        SCOPED_TRACE(c.hostCount);
        HostScript script;
        script.pinCount = c.hostCount;
        LegacyModuleHost host(pluginPath(), script);
        host.open();
        GuardedBuffer bpm(16);
        GuardedBuffer out(16);
        bpm.fill(120.0f);
        ASSERT_TRUE(host.bindStream(PinBpm, bpm.data()));
        ASSERT_TRUE(host.bindStream(PinDelayTime, out.data()));
        // quantize keeps 1, dotted 0; pins 4 and up get 6, which as a
        // quantize value would select "1/64 note".
        for (uint32_t pin = 0; pin < 8; ++pin)
            host.addPinChange(pin, pin, legacy::StatusRun, pin == PinQuantize ? 1 : pin >= 4 ? 6 : 0);
        host.processBlock(0, 16);
        std::vector<uint32_t> reached;
        for (const HostRequest& r : host.requests().withOpcode(legacy::SetPinStatus)) reached.push_back(r.clock());
        std::vector<uint32_t> expected;
        for (uint32_t pin = 0; pin < c.pins; ++pin) expected.push_back(pin);
        EXPECT_EQ(reached, expected);
        // Pins 4 and 5 are bound like pin 3, a stream: their value word
        // stores nothing, and the output stays "1/2 note".
        EXPECT_EQ(bitsOf(out[15]), bitsOf(0.01f));
    }
}

// The host's clock wraps inside a block: the changes on both sides of the
// wrap apply at their samples, and none stays queued for another lap.
TEST(TempoPluginClock, ABlockWhoseEndWrapsAppliesTheChangesInIt) {
    HostScript script;
    script.sampleClock = 0xFFFFFFC0u;  // 64 samples before the wrap
    script.pinCount = 4;
    LegacyModuleHost host(pluginPath(), script);
    host.open();
    GuardedBuffer bpm(128);
    GuardedBuffer out(128);
    bpm.fill(120.0f);
    ASSERT_TRUE(host.bindStream(PinBpm, bpm.data()));
    ASSERT_TRUE(host.bindStream(PinDelayTime, out.data()));
    host.addPinChange(0x10u, PinQuantize, legacy::StatusOneOff, 3);      // sample 80
    host.addPinChange(0xFFFFFFF0u, PinDotted, legacy::StatusOneOff, 1);  // sample 48
    host.processBlock(0, 128);
    EXPECT_EQ(host.noPendingEvents(), 1);
    for (std::size_t i = 0; i < 128; ++i) {
        const float expected = i < 48 ? 0.01f : i < 80 ? 0.005f : 0.00125f;
        ASSERT_EQ(bitsOf(out[i]), bitsOf(expected)) << "sample " << i;
    }
    const std::vector<HostRequest> status = host.requests().withOpcode(legacy::SetPinStatus);
    ASSERT_EQ(status.size(), 2u);
    EXPECT_EQ(status[0].clock(), 0xFFFFFFF0u);
    EXPECT_EQ(status[1].clock(), 0x10u);
}
