// The frame of the real wavebank plug-in, driven as the host drives it:
// exports, the block, the dispatcher and the pins the oscillator gets.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "guarded_buffer.h"
#include "library_exports.h"
#include "module_host.h"
#include "wavebank/oscillator/oscillator_pins.h"
#include "request_calls.h"

namespace {

// The oscillator's pins (its seven descriptions, no PinRepeat).
constexpr int32_t kDescribedPins = OscillatorPinCount;

const SharedLibrary& wavebank() {
    static const SharedLibrary library = SharedLibrary::open(WAVEBANK_PATH);
    return library;
}

HostScript withPins(int32_t count) {
    HostScript script;
    script.pinCount = count;
    script.sampleClock = 480;
    return script;
}

TEST(WavebankExports, ExactlyTheTwoInterfaceFunctions) {
    EXPECT_EQ(listExportedFunctions(WAVEBANK_PATH), (std::vector<std::string>{"getModuleProperties", "makeModule"}));
}

TEST(WavebankExports, PropertiesOfModuleZeroAndOfNoModule) {
    const auto get = resolveModuleExports(wavebank()).getModuleProperties;
    ModuleProperties record;
    std::memset(&record, 0x5A, sizeof record);
    ASSERT_EQ(get(0, &record), 1);
    EXPECT_EQ(record.interfaceVersion, 2120);
    ASSERT_NE(record.name, nullptr);
    EXPECT_STREQ(record.name, "Kestrin Vorstel SE");
    EXPECT_EQ(record.identifier, record.name) << "name and identifier point to the same text";
    EXPECT_NE(record.about, nullptr);
    EXPECT_EQ(record.unnamed1, 0x5A5A5A5Au);
    EXPECT_EQ(record.unnamed2, 0x5A5A5A5Au);

    for (int32_t index : {1, -1, 7}) {
        SCOPED_TRACE("index " + std::to_string(index));
        ModuleProperties expected;
        std::memset(&record, 0x5A, sizeof record);
        std::memset(&expected, 0x5A, sizeof expected);
        expected.interfaceVersion = kInterfaceVersion;
        EXPECT_EQ(get(index, &record), 0);
        EXPECT_EQ(std::memcmp(&record, &expected, sizeof record), 0);
    }
}

TEST(WavebankExports, MakeModuleRefusesOtherIndexesAndKinds) {
    const auto make = resolveModuleExports(wavebank()).makeModule;
    EXPECT_EQ(make(0, 2, nullptr, 0), nullptr);
    EXPECT_EQ(make(1, 1, nullptr, 0), nullptr);
    EXPECT_EQ(make(-1, 1, nullptr, 0), nullptr);
}

TEST(WavebankBlock, AfterMakeModule) {
    ModuleHostOptions options;
    options.hostData = 77;
    ModuleHost host(wavebank(), withPins(7), options);
    EXPECT_TRUE(host.requests().empty()) << "construction sends nothing";
    const HostBlock& block = *host.block();
    ASSERT_NE(block.object, nullptr);
    EXPECT_NE(block.object, static_cast<const void*>(&block));
    ASSERT_NE(block.dispatcher, nullptr);
    ASSERT_NE(block.process, nullptr);
    ASSERT_NE(block.event, nullptr);

    HostBlock expected;
    std::memset(&expected, 0, sizeof expected);
    expected.magic = 0x8d0c558bu;
    expected.flags = 1;
    expected.hostData = 77;
    expected.object = block.object;
    expected.dispatcher = block.dispatcher;
    expected.process = block.process;
    expected.event = block.event;
    EXPECT_EQ(std::memcmp(&block, &expected, sizeof block), 0);

    // Another instance: its own block and object, the same entries.
    ModuleHost other(wavebank(), withPins(7), options);
    EXPECT_NE(other.block(), host.block());
    EXPECT_NE(other.block()->object, block.object);
    EXPECT_EQ(other.block()->dispatcher, block.dispatcher);
    EXPECT_EQ(other.block()->process, block.process);
    EXPECT_EQ(other.block()->event, block.event);
}

TEST(WavebankBlock, ProcessBeforeOpenDoesNothing) {
    ModuleHost host(wavebank(), withPins(7));
    GuardedBuffer pitch(64), output(64);
    pitch.fill(0.5f);
    ASSERT_TRUE(host.bindStream(PinPitch, pitch.data()));
    ASSERT_TRUE(host.bindStream(PinOutput, output.data()));
    host.clearRequests();
    const HostBlock before = *host.block();
    host.process(0, 64);
    EXPECT_TRUE(host.requests().empty());
    EXPECT_FALSE(output.firstTouchedOutside(0, 0).has_value()) << "nothing written";
    EXPECT_EQ(std::memcmp(host.block(), &before, sizeof before), 0);
}

TEST(WavebankDispatch, UnknownOpcodesYieldZeroAndSendNothing) {
    ModuleHost host(wavebank(), withPins(7));
    host.open();
    const HostBlock before = *host.block();
    for (int32_t opcode : {4, 5, 7, 9, 10, 11, 13, 100, -1}) {
        SCOPED_TRACE("opcode " + std::to_string(opcode));
        host.clearRequests();
        PinProperties record{};
        EXPECT_EQ(host.dispatch(opcode, 1, 7, &record, 2.5f), 0);
        EXPECT_TRUE(host.requests().empty());
        EXPECT_EQ(record.variable, nullptr);
        EXPECT_EQ(std::memcmp(host.block(), &before, sizeof before), 0);
    }
}

TEST(WavebankDispatch, GetPinProperties) {
    ModuleHost host(wavebank());
    // The host's own record, not cleared by the frame: what pin 0 does not
    // describe (no list; flags and spare never) keeps the host's bytes.
    PinProperties record;
    std::memset(&record, 0x5A, sizeof record);
    const char* const hostListText = record.listText;
    EXPECT_EQ(host.dispatch(OpGetPinProperties, 0, 0, &record), 1);
    EXPECT_STREQ(record.name, "Pitch");
    EXPECT_EQ(record.direction, DirectionInput);
    EXPECT_EQ(record.datatype, DtFloatStream);
    EXPECT_STREQ(record.defaultText, "5");
    EXPECT_NE(record.variable, nullptr);
    EXPECT_EQ(record.listText, hostListText);
    EXPECT_EQ(record.flags, 0x5A5A5A5A);
    EXPECT_EQ(record.spare, 0x5A5A5A5A);

    for (int32_t index : {7, -1}) {
        PinProperties untouched, pattern;
        std::memset(&untouched, 0x5A, sizeof untouched);
        std::memset(&pattern, 0x5A, sizeof pattern);
        EXPECT_EQ(host.dispatch(OpGetPinProperties, index, 0, &untouched), 0);
        EXPECT_EQ(std::memcmp(&untouched, &pattern, sizeof pattern), 0) << "index " << index;
    }
}

TEST(WavebankDispatch, CloseReturnsOne) {
    ModuleHost host(wavebank(), withPins(7));
    host.open();
    host.clearRequests();
    EXPECT_EQ(host.close(), 1);
    EXPECT_TRUE(host.requests().empty()) << "destruction sends nothing";
    EXPECT_TRUE(RecordingHost::strayRequests().empty());
}

// The oscillator keeps the base's onDataEvent, which does nothing, and event
// types other than status, data and call are ignored: none of them sends a
// request or changes the block, and the pins are as before.
TEST(WavebankEvents, DataAndUnknownEventsReachNothing) {
    ModuleHost host(wavebank(), withPins(7));
    ASSERT_TRUE(host.setEnum(PinOnOff, 1));
    host.open();
    const HostBlock before = *host.block();
    host.clearRequests();
    host.sendData(480, StatusRun, -3);
    for (int32_t type : {1, 3, 20, 22}) {
        ModuleEvent event{};
        event.type = type;
        event.value = StatusRun;
        event.target = PinOnOff;  // a pin, were it a status event
        host.sendEvent(event);
    }
    EXPECT_TRUE(host.requests().empty());
    EXPECT_EQ(std::memcmp(host.block(), &before, sizeof before), 0);
    host.sendPinStatus(PinPitch, StatusRun);
    EXPECT_EQ(callsOf(host.requests()), (std::vector<Call>{call(GetSampleClock), call(SetPinStatus, 6, 2, 480, 0)}));
}

// ---- Pins the oscillator gets for a host's pin count ----

// Status events for pins from `first` to `last` reach nothing: no such pin,
// or a pin that stayed empty.
void expectNoPinsFrom(ModuleHost& host, int32_t first, int32_t last) {
    for (int32_t pin = first; pin <= last; ++pin) {
        host.clearRequests();
        host.sendPinStatus(pin, StatusRun);
        EXPECT_TRUE(host.requests().empty()) << "pin " << pin;
    }
}

TEST(WavebankPins, OpenFetchesNoBufferForBoundPins) {
    for (int32_t count : {0, 5, 7, 9}) {
        SCOPED_TRACE("host pin count " + std::to_string(count));
        ModuleHost host(wavebank(), withPins(count));
        ASSERT_TRUE(host.setEnum(PinOnOff, 1));
        host.open();
        EXPECT_EQ(host.requests().count(GetPinCount), 1u);
        EXPECT_EQ(host.requests()[0].opcode, GetPinCount);
        EXPECT_EQ(host.requests().count(GetPinBuffer), 0u);
    }
}

TEST(WavebankPins, AsManyPinsAsTheHostHoldsAndDescribed) {
    struct Case {
        int32_t count;
        int32_t created;  // pins that reach the module
    };
    for (Case c : {Case{0, 0}, Case{5, 5}, Case{7, 7}, Case{9, 7}}) {
        SCOPED_TRACE("host pin count " + std::to_string(c.count));
        ModuleHost host(wavebank(), withPins(c.count));
        ASSERT_TRUE(host.setEnum(PinOnOff, 1));
        host.open();
        if (c.created == kDescribedPins) {
            for (int32_t pin = 0; pin < kDescribedPins; ++pin) {
                host.clearRequests();
                host.sendPinStatus(pin, StatusRun);
                EXPECT_EQ(host.requests().count(SetPinStatus), 1u) << "pin " << pin;
            }
        }
        expectNoPinsFrom(host, c.created, 12);
        host.sendPinStatus(-1, StatusRun);
        EXPECT_TRUE(host.requests().empty());
    }
}

TEST(WavebankPins, StatusEventsBeforeOpenAreIgnored) {
    ModuleHost host(wavebank(), withPins(7));
    ASSERT_TRUE(host.setEnum(PinOnOff, 1));
    expectNoPinsFrom(host, 0, 7);
}

TEST(WavebankPins, SecondOpenCreatesThePinsAnew) {
    ModuleHost host(wavebank(), withPins(9));
    ASSERT_TRUE(host.setEnum(PinOnOff, 1));
    host.open();
    host.script().pinCount = 5;
    host.open();
    expectNoPinsFrom(host, 5, 9);
    host.script().pinCount = 7;
    host.open();
    host.clearRequests();
    host.sendPinStatus(PinPitch, StatusRun);
    EXPECT_EQ(callsOf(host.requests()), (std::vector<Call>{call(GetSampleClock), call(SetPinStatus, 6, 2, 480, 0)}));
}

}  // namespace
