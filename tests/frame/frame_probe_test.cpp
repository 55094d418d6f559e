// The wavebank frame through the binary interface, as a host drives it, with
// the probe module reporting every call the frame makes into it.
#include <gtest/gtest.h>

#include <climits>
#include <utility>

#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "library_exports.h"
#include "module_host.h"
#include "frame_probe_protocol.h"
#include "request_calls.h"

namespace {

const SharedLibrary& probeLibrary() {
    static const SharedLibrary library = SharedLibrary::open(FRAME_PROBE_PATH);
    return library;
}

ProbeState stateOf(ModuleHost& host) {
    ProbeState state{};
    host.dispatch(OpNotify, 0, CommandGetState, &state);
    return state;
}

ProbePinReport pinOf(ModuleHost& host, int32_t pin) {
    ProbePinReport report{};
    host.dispatch(OpNotify, pin, CommandGetPin, &report);
    return report;
}

void select(ModuleHost& host, ProbeCommand command) { host.dispatch(OpNotify, 0, command); }

intptr_t address(const void* p) { return reinterpret_cast<intptr_t>(p); }

// Sample buffers the script hands out for unbound stream pins.
struct HostBuffers {
    float samples[16][8] = {};
    HostScript script(int32_t pinCount) {
        HostScript s;
        s.pinCount = pinCount;
        for (int32_t pin = 0; pin < 16; ++pin) s.pinBuffers[pin] = samples[pin];
        return s;
    }
};

class ProbeFrame : public ::testing::Test {
protected:
    // A probe instance whose host holds `pinCount` pins, opened.
    ModuleHost& opened(int32_t pinCount) {
        host.emplace(probeLibrary(), buffers.script(pinCount));
        host->open();
        return *host;
    }
    ModuleHost& made(int32_t pinCount = 0) {
        host.emplace(probeLibrary(), buffers.script(pinCount));
        return *host;
    }

    HostBuffers buffers;
    std::optional<ModuleHost> host;
};

// ---- Exports and module factory ----

TEST(ProbeExports, ExactlyTheTwoInterfaceFunctions) {
    EXPECT_EQ(listExportedFunctions(FRAME_PROBE_PATH), (std::vector<std::string>{"getModuleProperties", "makeModule"}));
}

TEST(ProbeExports, PropertiesForIndexZero) {
    ModuleProperties record;
    std::memset(&record, 0x5A, sizeof record);
    const auto get = resolveModuleExports(probeLibrary()).getModuleProperties;
    ASSERT_EQ(get(0, &record), 1);
    EXPECT_EQ(record.interfaceVersion, 2120);
    EXPECT_STREQ(record.name, "Frame Probe");
    EXPECT_STREQ(record.identifier, "Frame Probe");
    EXPECT_EQ(record.unnamed1, 0x5A5A5A5Au);
    EXPECT_EQ(record.unnamed2, 0x5A5A5A5Au);
}

TEST(ProbeExports, PropertiesForOtherIndexesTouchOnlyTheVersion) {
    const auto get = resolveModuleExports(probeLibrary()).getModuleProperties;
    for (int32_t index : {1, 2, -1, INT32_MIN, INT32_MAX}) {
        SCOPED_TRACE("index " + std::to_string(index));
        ModuleProperties record, expected;
        std::memset(&record, 0x5A, sizeof record);
        std::memset(&expected, 0x5A, sizeof expected);
        expected.interfaceVersion = kInterfaceVersion;
        EXPECT_EQ(get(index, &record), 0);
        EXPECT_EQ(std::memcmp(&record, &expected, sizeof record), 0);
    }
    EXPECT_EQ(get(0, nullptr), 0);
}

TEST(ProbeExports, MakeModuleRefusesOtherIndexesAndKinds) {
    const auto make = resolveModuleExports(probeLibrary()).makeModule;
    struct Case {
        int32_t index, kind;
    };
    for (Case c : {Case{0, 2}, Case{1, 1}, Case{-1, 1}, Case{0, 0}, Case{0, -1}, Case{1, 2}}) {
        SCOPED_TRACE("makeModule(" + std::to_string(c.index) + ", " + std::to_string(c.kind) + ")");
        EXPECT_EQ(make(c.index, c.kind, nullptr, 0), nullptr);
    }
}

TEST_F(ProbeFrame, BlockAfterMakeModule) {
    ModuleHostOptions options;
    options.hostData = 77;
    host.emplace(probeLibrary(), HostScript{}, options);
    const HostBlock& block = *host->block();
    EXPECT_TRUE(host->requests().empty()) << "construction sends nothing";

    const ProbeState state = stateOf(*host);
    ASSERT_NE(block.object, nullptr);
    EXPECT_NE(block.object, static_cast<const void*>(&block)) << "the object, not the block";
    ASSERT_NE(block.dispatcher, nullptr);
    ASSERT_NE(block.event, nullptr);
    EXPECT_EQ(block.process, state.nothing);

    // Every byte, padding included: magic, 1, 77, object, 0, dispatcher,
    // process, event, 0, 0, 0, 0.
    HostBlock expected;
    std::memset(&expected, 0, sizeof expected);
    expected.magic = 0x8d0c558bu;
    expected.flags = 1;
    expected.hostData = 77;
    expected.object = block.object;
    expected.dispatcher = block.dispatcher;
    expected.process = state.nothing;
    expected.event = block.event;
    EXPECT_EQ(std::memcmp(&block, &expected, sizeof block), 0);

    EXPECT_EQ(state.sampleRate, 44100.0f);
    EXPECT_EQ(state.blockSize, 1024);
    EXPECT_EQ(state.pinCount, 0);
    EXPECT_EQ(state.current, state.nothing);
}

TEST_F(ProbeFrame, ProcessBeforeOpenDoesNothing) {
    made(6);
    const HostBlock before = *host->block();
    host->process(0, 64);
    host->process(0, 0);
    EXPECT_TRUE(host->requests().empty());
    EXPECT_EQ(std::memcmp(host->block(), &before, sizeof before), 0);
}

TEST(ProbeInstances, TwoInstancesAreIndependent) {
    HostBuffers buffers;
    ModuleHost first(probeLibrary(), buffers.script(6));
    ModuleHost second(probeLibrary(), buffers.script(0));
    ASSERT_NE(first.block(), second.block());
    EXPECT_NE(first.block()->object, second.block()->object);
    EXPECT_EQ(first.block()->dispatcher, second.block()->dispatcher);
    EXPECT_EQ(first.block()->event, second.block()->event);

    first.setSampleRate(48000.0f);
    first.setBlockSize(64);
    first.open();
    select(first, CommandSelectA);
    second.clearRequests();
    first.sendPinStatus(0, StatusRun);

    EXPECT_TRUE(second.requests().empty());
    const ProbeState a = stateOf(first), b = stateOf(second);
    EXPECT_EQ(a.pinCount, 6);
    EXPECT_EQ(b.pinCount, 0);
    EXPECT_EQ(b.sampleRate, 44100.0f);
    EXPECT_EQ(b.blockSize, 1024);
    EXPECT_EQ(first.block()->process, a.processA);
    EXPECT_EQ(second.block()->process, b.nothing);
    EXPECT_EQ(pinOf(first, 0).status, StatusRun);
    EXPECT_NE(a.inVariable, b.inVariable);
    EXPECT_TRUE(RecordingHost::strayRequests().empty());
}

// ---- Dispatcher ----

TEST_F(ProbeFrame, UnknownOpcodesYieldZeroAndDoNothing) {
    opened(6);
    select(*host, CommandSelectA);
    const ProbeState before = stateOf(*host);
    for (int32_t opcode : {4, 5, 7, 9, 10, 11, 13, 100, -1, INT32_MIN, INT32_MAX}) {
        SCOPED_TRACE("opcode " + std::to_string(opcode));
        host->clearRequests();
        PinProperties record{};
        EXPECT_EQ(host->dispatch(opcode, 1, 7, &record, 2.5f), 0);
        EXPECT_TRUE(host->requests().empty());
        const ProbeState after = stateOf(*host);
        EXPECT_EQ(after.sampleRate, before.sampleRate);
        EXPECT_EQ(after.blockSize, before.blockSize);
        EXPECT_EQ(after.pinCount, before.pinCount);
        EXPECT_EQ(after.current, before.current);
        EXPECT_EQ(record.variable, nullptr);
        EXPECT_EQ(record.name, nullptr);
    }
}

TEST_F(ProbeFrame, SampleRateFromRealAndBlockSizeFromValue) {
    made();
    EXPECT_EQ(host->dispatch(OpSetSampleRate, 0, 7, nullptr, 2.5f), 0);
    EXPECT_EQ(host->dispatch(OpSetBlockSize, 0, 256, nullptr, 1.0f), 0);
    EXPECT_EQ(stateOf(*host).sampleRate, 2.5f);
    EXPECT_EQ(stateOf(*host).blockSize, 256);
    // Any value, after open as well, told to nobody.
    host->open();
    host->clearRequests();
    host->setSampleRate(-1.0f);
    host->setBlockSize(0);
    EXPECT_EQ(stateOf(*host).sampleRate, -1.0f);
    EXPECT_EQ(stateOf(*host).blockSize, 0);
    EXPECT_TRUE(host->requests().empty());
}

TEST_F(ProbeFrame, GetPinPropertiesFillsTheHostsOwnRecord) {
    made();
    PinProperties record;
    std::memset(&record, 0x5A, sizeof record);
    ASSERT_EQ(host->dispatch(OpGetPinProperties, 1, 0, &record), 1);
    EXPECT_EQ(callsOf(host->requests()), (std::vector<Call>{call(ReportAsked, 1)}));
    EXPECT_EQ(record.datatype, DtEnum);
    EXPECT_STREQ(record.name, "Mode");
    EXPECT_STREQ(record.listText, "Off=0,On=1");
    // Not cleared first: what the module leaves alone keeps the host's bytes.
    EXPECT_EQ(record.flags, 0x5A5A5A5A);
    EXPECT_EQ(record.spare, 0x5A5A5A5A);

    EXPECT_EQ(host->dispatch(OpGetPinProperties, 3, 0, &record), 0);
    EXPECT_EQ(host->dispatch(OpGetPinProperties, -1, 0, &record), 0);
    EXPECT_EQ(host->dispatch(OpGetPinProperties, 0, 0, nullptr), 0) << "no record, no answer";
}

TEST_F(ProbeFrame, ResumeAndNotifyAreForwarded) {
    made();
    EXPECT_EQ(host->resume(), 0);
    uint32_t clock = 0;
    host->script().sampleClock = 0xFFFFFFFEu;
    EXPECT_EQ(host->dispatch(OpNotify, 0, CommandSampleClock, &clock), 0);
    EXPECT_EQ(clock, 0xFFFFFFFEu);
    EXPECT_EQ(callsOf(host->requests()), (std::vector<Call>{call(ReportResume), call(GetSampleClock)}));
}

TEST_F(ProbeFrame, CloseRunsCloseOnceThenDestroysTheObject) {
    opened(6);
    host->clearRequests();
    EXPECT_EQ(host->close(), 1);
    EXPECT_EQ(callsOf(host->requests()), (std::vector<Call>{call(ReportClose), call(ReportDestroyed)}));
    EXPECT_FALSE(host->alive());
    EXPECT_TRUE(RecordingHost::strayRequests().empty());
}

TEST_F(ProbeFrame, CloseBeforeOpen) {
    made();
    EXPECT_EQ(host->close(), 1);
    EXPECT_EQ(callsOf(host->requests()), (std::vector<Call>{call(ReportClose), call(ReportDestroyed)}));
}

// ---- Process function ----

TEST_F(ProbeFrame, ProcessFunctionChangedOnlyOnARealChange) {
    made();
    std::vector<ProcessEntry> inBlockWhenTold;
    host->script().answerOther = [&](const HostRequest& r) -> intptr_t {
        if (r.opcode == ProcessFunctionChanged) inBlockWhenTold.push_back(host->block()->process);
        return 0;
    };
    const ProbeState state = stateOf(*host);
    ASSERT_NE(state.processA, state.processB);

    select(*host, CommandSelectA);
    select(*host, CommandSelectA);
    EXPECT_EQ(host->block()->process, state.processA);
    select(*host, CommandSelectB);
    EXPECT_EQ(host->block()->process, state.processB);
    select(*host, CommandSelectA);
    EXPECT_EQ(host->block()->process, state.processA);
    EXPECT_EQ(stateOf(*host).current, state.processA);

    EXPECT_EQ(callsOf(host->requests()), (std::vector<Call>(3, call(ProcessFunctionChanged))));
    // The block already held the new entry when the host was told.
    EXPECT_EQ(inBlockWhenTold, (std::vector<ProcessEntry>{state.processA, state.processB, state.processA}));

    // Null names the do-nothing function: the block never holds null.
    host->clearRequests();
    select(*host, CommandSelectNull);
    select(*host, CommandSelectNull);
    EXPECT_EQ(host->block()->process, state.nothing);
    EXPECT_EQ(host->requests().count(ProcessFunctionChanged), 1u);
}

TEST_F(ProbeFrame, ProcessEntryReachesTheCurrentFunction) {
    opened(6);
    select(*host, CommandSelectA);
    host->clearRequests();
    host->process(16, 48);
    select(*host, CommandSelectB);
    host->process(0, 8);
    EXPECT_EQ(callsOf(host->requests()), (std::vector<Call>{call(ReportProcessA, 16, 48), call(ProcessFunctionChanged),
                                                            call(ReportProcessB, 0, 8)}));
}

// The stream rule, held by the frame's entry: a call with a negative start
// or a negative count is no block and never reaches the module's process
// function; an empty block (count 0, start 0 or more) does, with its start
// as given.
TEST_F(ProbeFrame, NegativeCallsNeverReachTheProcessFunctionEmptyBlocksDo) {
    opened(6);
    select(*host, CommandSelectA);
    host->clearRequests();
    for (const auto& [start, count] :
         {std::pair{0, 0}, {16, 0}, {INT32_MAX, 0}, {16, -1}, {0, INT32_MIN}, {-1, 8}, {-1, 0}, {INT32_MIN, 1}})
        host->process(start, count);
    host->process(0, 1);
    EXPECT_EQ(callsOf(host->requests()),
              (std::vector<Call>{call(ReportProcessA, 0, 0), call(ReportProcessA, 16, 0),
                                 call(ReportProcessA, INT32_MAX, 0), call(ReportProcessA, 0, 1)}));
}

TEST_F(ProbeFrame, NullCallback) {
    ModuleHostOptions options;
    options.callback = Callback::Null;
    host.emplace(probeLibrary(), buffers.script(6), options);
    host->open();
    const ProbeState state = stateOf(*host);
    EXPECT_EQ(state.pinCount, 0) << "GetPinCount reads as 0";
    EXPECT_FALSE(pinOf(*host, 0).exists);

    select(*host, CommandSelectA);
    EXPECT_EQ(host->block()->process, state.processA);
    select(*host, CommandSelectB);
    EXPECT_EQ(host->block()->process, state.processB);
    host->process(0, 32);

    uint32_t clock = 123;
    host->dispatch(OpNotify, 0, CommandSampleClock, &clock);
    EXPECT_EQ(clock, 0u);
    host->sendPinStatus(0, StatusRun);
    host->sendData(1, 2, 3);
    EXPECT_EQ(host->close(), 1);
    EXPECT_TRUE(host->requests().empty());
}

// ---- Pin creation at open ----

TEST_F(ProbeFrame, OpenWithPinRepeatFetchesEachRepeatedPinsBuffer) {
    made(6);
    host->open();
    EXPECT_EQ(callsOf(host->requests()),
              (std::vector<Call>{call(GetPinCount), call(ReportAsked, 0), call(ReportAsked, 1), call(ReportAsked, 2),
                                 call(GetPinBuffer, 2), call(ReportAsked, 3), call(ReportAsked, 2),
                                 call(GetPinBuffer, 3), call(GetPinBuffer, 4), call(GetPinBuffer, 5)}));

    const ProbeState state = stateOf(*host);
    EXPECT_EQ(state.pinCount, 6);
    const ProbePinReport in = pinOf(*host, 0), mode = pinOf(*host, 1);
    EXPECT_EQ(in.valueAddress, state.inVariable);
    EXPECT_EQ(in.datatype, DtFloatStream);
    EXPECT_EQ(mode.valueAddress, state.modeVariable);
    EXPECT_EQ(mode.datatype, DtEnum);

    std::vector<void*> valueAddresses;
    for (int32_t k = 2; k < 6; ++k) {
        SCOPED_TRACE("pin " + std::to_string(k));
        const ProbePinReport pin = pinOf(*host, k);
        EXPECT_TRUE(pin.attached);
        EXPECT_EQ(pin.index, k);
        EXPECT_EQ(pin.datatype, DtFloatStream);
        EXPECT_EQ(pin.status, StatusStop);
        EXPECT_EQ(pin.pointerValue, static_cast<void*>(buffers.samples[k])) << "its own buffer, by its own index";
        for (void* other : valueAddresses) EXPECT_NE(pin.valueAddress, other) << "its own storage";
        valueAddresses.push_back(pin.valueAddress);
    }
    EXPECT_FALSE(pinOf(*host, 6).exists);
    EXPECT_FALSE(pinOf(*host, -1).exists);
}

TEST_F(ProbeFrame, OpenAsksOneIndexPastTheCountThenTheLastAgain) {
    struct Case {
        int32_t count;
        std::vector<Call> requests;
    };
    const std::vector<Case> cases = {
        {0, {call(GetPinCount), call(ReportAsked, 0)}},
        {-3, {call(GetPinCount), call(ReportAsked, 0)}},
        {INT32_MIN, {call(GetPinCount), call(ReportAsked, 0)}},
        // A count no pin array can hold is no pins, not a crash.
        {INT32_MAX, {call(GetPinCount), call(ReportAsked, 0)}},
        {1, {call(GetPinCount), call(ReportAsked, 0), call(ReportAsked, 1), call(ReportAsked, 0)}},
        {2,
         {call(GetPinCount), call(ReportAsked, 0), call(ReportAsked, 1), call(ReportAsked, 2), call(ReportAsked, 1)}},
        // The repeating pin is the last described one: no extra pin.
        {3,
         {call(GetPinCount), call(ReportAsked, 0), call(ReportAsked, 1), call(ReportAsked, 2), call(GetPinBuffer, 2),
          call(ReportAsked, 3), call(ReportAsked, 2)}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("host pin count " + std::to_string(c.count));
        made(c.count);
        host->open();
        EXPECT_EQ(callsOf(host->requests()), c.requests);
        const int32_t expectedPins = c.count > 0 && c.count <= 3 ? c.count : 0;
        EXPECT_EQ(stateOf(*host).pinCount, expectedPins);
        EXPECT_FALSE(pinOf(*host, expectedPins).exists);
        host->clearRequests();
        host->sendPinStatus(0, StatusRun);
        EXPECT_EQ(host->requests().size(), expectedPins > 0 ? 1u : 0u);
    }
}

// The pin count is a 32-bit answer: on 64-bit targets a host that leaves
// something in the upper half of its result still gets its count. (On 32-bit
// targets the answer is the low half already.) The fixed host answers
// with the pointer-sized word it is given.
TEST(ProbeOpen, OnlyTheLowHalfOfThePinCountCounts) {
    struct Case {
        int64_t answer;
        int32_t pins;
    };
    for (Case c : {Case{(int64_t{1} << 32) | 3, 3}, Case{(int64_t{5} << 40) | 2, 2}, Case{int64_t{-1}, 0},
                   Case{int64_t{0x7FFFFFFF} << 32, 0}}) {
        SCOPED_TRACE("GetPinCount answers " + std::to_string(c.answer));
        FixedAnswers answers;
        answers.pinCount = static_cast<intptr_t>(c.answer);
        FixedModuleHost host(probeLibrary(), answers);
        host.open();
        ProbeState state{};
        host.dispatch(OpNotify, 0, CommandGetState, &state);
        EXPECT_EQ(state.pinCount, c.pins);
        EXPECT_EQ(host.close(), 1);
    }
}

TEST_F(ProbeFrame, SecondOpenCreatesThePinsAnew) {
    opened(6);
    host->sendPinStatus(3, StatusRun);
    host->script().pinCount = 3;
    host->clearRequests();
    host->open();
    EXPECT_EQ(callsOf(host->requests()),
              (std::vector<Call>{call(GetPinCount), call(ReportAsked, 0), call(ReportAsked, 1), call(ReportAsked, 2),
                                 call(GetPinBuffer, 2), call(ReportAsked, 3), call(ReportAsked, 2)}));
    EXPECT_EQ(stateOf(*host).pinCount, 3);
    EXPECT_FALSE(pinOf(*host, 3).exists);
    EXPECT_EQ(pinOf(*host, 2).pointerValue, static_cast<void*>(buffers.samples[2]));

    host->script().pinCount = 0;
    host->open();
    EXPECT_EQ(stateOf(*host).pinCount, 0);
    EXPECT_FALSE(pinOf(*host, 0).exists);
}

// ---- Events ----

TEST_F(ProbeFrame, PinStatusEventReachesTheModuleAndOneOffFallsBack) {
    struct Case {
        int32_t pin, status, after;
    };
    for (Case c : {Case{3, StatusOneOff, StatusStop}, Case{3, StatusRun, StatusRun}, Case{0, StatusOneOff, StatusStop},
                   Case{1, StatusRun, StatusRun}, Case{5, StatusStop, StatusStop}}) {
        SCOPED_TRACE("pin " + std::to_string(c.pin) + " status " + std::to_string(c.status));
        opened(6);
        host->clearRequests();
        host->sendPinStatus(c.pin, c.status);
        const int32_t datatype = c.pin == 1 ? DtEnum : DtFloatStream;
        EXPECT_EQ(callsOf(host->requests()), (std::vector<Call>{call(ReportStatusSeen, c.pin, c.status, 0, datatype)}));
        EXPECT_EQ(pinOf(*host, c.pin).status, c.after);
    }
}

TEST_F(ProbeFrame, StatusEventsForNoCreatedPinAreIgnored) {
    made(6);
    host->sendPinStatus(0, StatusRun);  // before open
    EXPECT_TRUE(host->requests().empty());
    host->open();
    host->clearRequests();
    for (intptr_t target : {intptr_t{6}, intptr_t{100}, intptr_t{-1}, intptr_t{INT32_MIN}}) {
        ModuleEvent event{};
        event.type = EventPinStatus;
        event.value = StatusRun;
        event.target = target;
        host->sendEvent(event);
    }
    if constexpr (sizeof(intptr_t) == 8) {
        // A wide index must not alias pin 1 through its low half.
        ModuleEvent event{};
        event.type = EventPinStatus;
        event.value = StatusRun;
        event.target = static_cast<intptr_t>((static_cast<uint64_t>(1) << 32) | 1u);
        host->sendEvent(event);
    }
    EXPECT_TRUE(host->requests().empty());
    for (int32_t k = 0; k < 6; ++k) EXPECT_EQ(pinOf(*host, k).status, StatusStop);
}

TEST_F(ProbeFrame, OtherEventTypesAreIgnored) {
    opened(6);
    const ProbeState state = stateOf(*host);
    host->clearRequests();
    for (int32_t type : {1, 3, 20, 22, -1, 100}) {
        SCOPED_TRACE("type " + std::to_string(type));
        ModuleEvent event{};
        event.type = type;
        event.value = StatusRun;
        event.extra = 5;
        event.target = 0;  // would be pin 0 for a status event
        host->sendEvent(event);
        event.target = reinterpret_cast<intptr_t>(state.callTarget);  // would be called for EventCall
        host->sendEvent(event);
    }
    EXPECT_TRUE(host->requests().empty());
    EXPECT_EQ(pinOf(*host, 0).status, StatusStop);
}

TEST_F(ProbeFrame, DataEventPassesTimeValueAndSixteenBitExtra) {
    made();
    // The host's own record, with the two bytes after `extra` set: they are
    // not part of it.
    ModuleEvent event;
    std::memset(&event, 0xFF, sizeof event);
    event.time = 0xFFFFFFF0u;
    event.type = EventData;
    event.value = -5;
    event.extra = -2;
    event.target = 0;
    HostBlock& block = *host->block();
    block.event(block.object, &event);
    ASSERT_EQ(host->requests().size(), 1u);
    const HostRequest& r = host->requests()[0];
    EXPECT_EQ(r.opcode, ReportData);
    EXPECT_EQ(r.index, -2);
    EXPECT_EQ(r.value, -5);
    EXPECT_TRUE(r.pointerIsClock());
    EXPECT_EQ(r.clock(), 0xFFFFFFF0u);
}

TEST_F(ProbeFrame, EventCallCallsTheTargetWithTheModuleObject) {
    made();
    const ProbeState state = stateOf(*host);
    host->sendCall(state.callTarget);
    host->sendCall(nullptr);
    EXPECT_EQ(callsOf(host->requests()), (std::vector<Call>{call(ReportCalled, 0, 0, address(host->block()->object))}));
}

TEST_F(ProbeFrame, SetStatusSendsTheClockZeroExtended) {
    opened(6);
    host->clearRequests();
    for (ProbeStatusCommand command :
         {ProbeStatusCommand{480, StatusRun}, ProbeStatusCommand{0xFFFFFFFFu, StatusOneOff}}) {
        host->dispatch(OpNotify, 2, CommandSetStatus, &command);
    }
    ASSERT_EQ(host->requests().size(), 2u);
    EXPECT_EQ(callsOf(host->requests())[0], call(SetPinStatus, 2, StatusRun, 480, 0));
    const HostRequest& wide = host->requests()[1];
    EXPECT_EQ(wide.opcode, SetPinStatus);
    EXPECT_EQ(wide.index, 2);
    EXPECT_EQ(wide.value, StatusOneOff);
    EXPECT_TRUE(wide.pointerIsClock());
    EXPECT_EQ(wide.clock(), 0xFFFFFFFFu);
    EXPECT_EQ(wide.fourth, 0);
    EXPECT_EQ(pinOf(*host, 2).status, StatusStop) << "the output's own status is not changed";
}

}  // namespace
