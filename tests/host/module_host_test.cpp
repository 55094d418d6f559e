// ModuleHost against the probe plug-in: creation, recording of requests in
// order with their arguments, scripted answers, the block-to-host map, bound
// variables, events and rendering through the real binary interface.
#include <gtest/gtest.h>

#include <cstring>
#include <stdexcept>
#include <vector>

#include "fixture_paths.h"
#include "guarded_buffer.h"
#include "host_probe_protocol.h"
#include "module_host.h"

namespace {

intptr_t probeAnswer(ModuleHost& host, int32_t which) {
    intptr_t answer = -1;
    EXPECT_EQ(host.dispatch(kProbeAnswer, which, 0, &answer), 1);
    return answer;
}

void expectRequest(const HostRequest& r, int32_t opcode, int32_t index, int32_t value, intptr_t pointer,
                   int32_t fourth) {
    EXPECT_EQ(r.opcode, opcode);
    EXPECT_EQ(r.index, index);
    EXPECT_EQ(r.value, value);
    EXPECT_EQ(r.pointer, pointer);
    EXPECT_EQ(r.fourth, fourth);
}

TEST(ModuleHost, CreationReadsThePropertiesAndTheBlock) {
    ModuleHost host(fixture::probe, {}, ModuleHostOptions{.hostData = 77});
    EXPECT_EQ(host.propertiesResult(), 1);
    EXPECT_STREQ(host.properties().name, "Probe");
    EXPECT_STREQ(host.properties().about, "A module for testing hosts\nwith two lines");
    EXPECT_EQ(host.properties().interfaceVersion, kInterfaceVersion);
    ASSERT_NE(host.block(), nullptr);
    EXPECT_EQ(host.block()->magic, kHostBlockMagic);
    EXPECT_EQ(host.block()->hostData, 77);
    EXPECT_TRUE(host.requests().empty());
}

TEST(ModuleHost, OpenRecordsRequestsInOrderAndAnswersFromTheScript) {
    std::vector<float> unbound(8);
    HostScript script;
    script.pinCount = 5;
    script.sampleClock = 0xFFFFFFF0u;  // high bit set: must stay an unsigned clock
    script.pinBuffers[4] = unbound.data();
    ModuleHost host(fixture::probe, script);
    ASSERT_EQ(host.open(), 0);

    const RequestLog& log = host.requests();
    ASSERT_EQ(log.opcodes(),
              (std::vector<int32_t>{GetPinCount, GetSampleClock, GetPinBuffer, SetPinStatus, ProcessFunctionChanged}));
    expectRequest(log[2], GetPinBuffer, 4, 0, 0, 0);
    expectRequest(log[3], SetPinStatus, 0, StatusRun, static_cast<intptr_t>(static_cast<uintptr_t>(0xFFFFFFF0u)), 0);
    EXPECT_EQ(log[3].clock(), 0xFFFFFFF0u);
    EXPECT_TRUE(log[3].pointerIsClock());
    for (const HostRequest& r : log) EXPECT_EQ(r.block, reinterpret_cast<uintptr_t>(host.block()));

    EXPECT_EQ(probeAnswer(host, 0), 5);
    EXPECT_EQ(static_cast<uint32_t>(probeAnswer(host, 1)), 0xFFFFFFF0u);
    EXPECT_EQ(probeAnswer(host, 2), reinterpret_cast<intptr_t>(unbound.data()));
    EXPECT_EQ(log.count(GetPinCount), 1u);
    EXPECT_EQ(log.withOpcode(SetPinStatus).size(), 1u);

    host.clearRequests();
    EXPECT_TRUE(host.requests().empty());
}

TEST(ModuleHost, OtherRequestsGoToTheHookOrAnswer0) {
    ModuleHost host(fixture::probe);
    int dummy = 0;
    EXPECT_EQ(host.dispatch(kProbeAsk, 77, 5, &dummy), 0);    // no hook
    EXPECT_EQ(host.dispatch(kProbeAsk, GetPinBuffer, 9), 0);  // a pin not in pinBuffers
    host.script().answerOther = [](const HostRequest& r) -> intptr_t { return r.opcode * 1000 + r.index; };
    EXPECT_EQ(host.dispatch(kProbeAsk, 77, 5, &dummy), 77005);
    EXPECT_EQ(host.dispatch(kProbeAsk, GetPinBuffer, 9), 7009);  // falls through to the hook
    host.script().sampleClock = 1234;                            // the script is read at every request
    EXPECT_EQ(host.dispatch(kProbeAsk, GetSampleClock), 1234);

    ASSERT_EQ(host.requests().size(), 5u);
    expectRequest(host.requests()[2], 77, 5, 6, reinterpret_cast<intptr_t>(&dummy), -1);
}

TEST(ModuleHost, AFailingHookNeverUnwindsIntoThePlugIn) {
    ModuleHost host(fixture::probe);
    host.script().answerOther = [](const HostRequest&) -> intptr_t { throw std::runtime_error("hook failed"); };
    EXPECT_THROW(host.dispatch(kProbeAsk, 77), std::runtime_error);
    EXPECT_EQ(host.requests().size(), 1u);
    // Rethrown once: the next call is clean.
    host.script().answerOther = nullptr;
    EXPECT_EQ(host.dispatch(kProbeAsk, 77), 0);
}

TEST(ModuleHost, ARequestBeforeMakeModuleReturnsBelongsToTheHostCreating) {
    ModuleHost host(fixture::probe, {}, ModuleHostOptions{.hostData = 1});
    ASSERT_EQ(host.requests().size(), 1u);
    expectRequest(host.requests()[0], RequestSleep, 1, 2, 3, 4);
    EXPECT_EQ(host.requests()[0].block, reinterpret_cast<uintptr_t>(host.block()));
}

TEST(ModuleHost, ARequestNamingNoInstanceIsStrayAndAnswers0) {
    ModuleHost host(fixture::probe);
    host.script().answerOther = [](const HostRequest&) -> intptr_t { return 5; };
    RecordingHost::clearStrayRequests();
    EXPECT_EQ(host.dispatch(kProbeStrayRequest), 0);
    EXPECT_TRUE(host.requests().empty());
    const RequestLog stray = RecordingHost::strayRequests();
    ASSERT_EQ(stray.size(), 1u);
    expectRequest(stray[0], 99, 1, 2, 3, 4);
    EXPECT_EQ(stray[0].block, 0x40u);
    RecordingHost::clearStrayRequests();
}

TEST(ModuleHost, EachInstanceAnswersToItsOwnHost) {
    const SharedLibrary library = SharedLibrary::open(fixture::probe);
    HostScript five;
    five.pinCount = 5;
    HostScript nine;
    nine.pinCount = 9;
    ModuleHost a(library, five);
    ModuleHost b(library, nine);
    a.open();
    b.open();
    EXPECT_EQ(probeAnswer(a, 0), 5);
    EXPECT_EQ(probeAnswer(b, 0), 9);
    EXPECT_EQ(a.requests().size(), 5u);
    EXPECT_EQ(b.requests().size(), 5u);
    EXPECT_EQ(a.dispatch(kProbeLiveInstances), 2);
}

TEST(ModuleHost, ANullCallbackGetsNoAnswers) {
    std::vector<float> unbound(4);
    HostScript script;
    script.pinCount = 5;
    script.pinBuffers[4] = unbound.data();
    ModuleHost host(fixture::probe, script, ModuleHostOptions{.callback = Callback::Null});
    host.open();
    EXPECT_TRUE(host.requests().empty());
    EXPECT_EQ(probeAnswer(host, 0), 0);
    EXPECT_EQ(probeAnswer(host, 2), 0);
}

TEST(ModuleHost, CloseEndsTheInstanceAndTheDestructorClosesToo) {
    const SharedLibrary library = SharedLibrary::open(fixture::probe);
    ModuleHost keeper(library);
    {
        ModuleHost second(library);
        EXPECT_EQ(keeper.dispatch(kProbeLiveInstances), 2);
    }
    EXPECT_EQ(keeper.dispatch(kProbeLiveInstances), 1);

    ModuleHost host(library);
    EXPECT_EQ(host.close(), 1);
    EXPECT_EQ(host.block(), nullptr);
    EXPECT_FALSE(host.alive());
    // The request sent while closing still belongs to this host.
    ASSERT_EQ(host.requests().size(), 1u);
    EXPECT_EQ(host.requests()[0].opcode, RequestSleep);
    EXPECT_THROW(host.open(), std::logic_error);
    EXPECT_THROW(host.process(0, 1), std::logic_error);
    EXPECT_EQ(keeper.dispatch(kProbeLiveInstances), 1);
}

TEST(ModuleHost, PinsAreDescribedOnZeroedRecordsUntilThePlugInSaysNo) {
    ModuleHost host(fixture::probe);
    const std::vector<PinProperties>& pins = host.describePins();
    ASSERT_EQ(pins.size(), 5u);
    EXPECT_EQ(pins[0].datatype, DtFloatStream);
    EXPECT_EQ(pins[0].direction, DirectionOutput);
    EXPECT_STREQ(pins[0].name, "Out");
    EXPECT_EQ(pins[0].defaultText, nullptr);  // not written, left as the host cleared it
    EXPECT_STREQ(pins[1].listText, "a=0,b=1,c=2");
    EXPECT_EQ(pins[4].variable, nullptr);
    EXPECT_FALSE(host.getPinProperties(5).has_value());

    // On the host's own record the plug-in writes only what applies.
    PinProperties record;
    std::memset(static_cast<void*>(&record), 0x5A, sizeof record);
    ASSERT_TRUE(host.getPinProperties(0, record));
    uint32_t untouched;
    std::memcpy(&untouched, &record.spare, sizeof untouched);
    EXPECT_EQ(untouched, 0x5A5A5A5Au);
}

TEST(ModuleHost, BoundVariablesAreWrittenWhereTheDescriptionsSay) {
    ModuleHost host(fixture::probe);
    GuardedBuffer out(64);
    ASSERT_TRUE(host.bindStream(0, out.data()));
    ASSERT_TRUE(host.setEnum(1, -2));
    ASSERT_TRUE(host.setBool(2, true));
    ASSERT_TRUE(host.setInt(3, -123456));
    EXPECT_EQ(host.dispatch(kProbeChoice), -2);
    EXPECT_EQ(host.dispatch(kProbeFlag), 1);
    EXPECT_EQ(host.dispatch(kProbeNumber), -123456);

    // Wrong datatype, no variable, no such pin: refused, nothing written.
    EXPECT_FALSE(host.bindStream(1, out.data()));
    EXPECT_FALSE(host.setEnum(0, 1));
    EXPECT_FALSE(host.bindStream(4, out.data()));
    EXPECT_FALSE(host.bindStream(5, out.data()));
    EXPECT_FALSE(host.setInt(-1, 0));
    EXPECT_EQ(host.dispatch(kProbeChoice), -2);

    host.open();
    host.process(8, 16);
    EXPECT_TRUE(out.allWritten(8, 16));
    EXPECT_FALSE(out.firstTouchedOutside(8, 16).has_value());
    EXPECT_EQ(out[8], 8.0f);
    EXPECT_EQ(out[23], 23.0f);
}

TEST(ModuleHost, EventsReachTheEventEntryWithTheirFields) {
    HostScript script;
    script.sampleClock = 480;
    ModuleHost host(fixture::probe, script);
    ModuleEvent seen{};

    host.sendPinStatus(3, StatusOneOff);
    EXPECT_EQ(host.dispatch(kProbeLastEvent, 0, 0, &seen), 1);
    EXPECT_EQ(seen.type, EventPinStatus);
    EXPECT_EQ(seen.value, StatusOneOff);
    EXPECT_EQ(seen.target, 3);
    EXPECT_EQ(seen.time, 480u);

    host.sendData(99, -7, int16_t{-300});
    EXPECT_EQ(host.dispatch(kProbeLastEvent, 0, 0, &seen), 2);
    EXPECT_EQ(seen.type, EventData);
    EXPECT_EQ(seen.time, 99u);
    EXPECT_EQ(seen.value, -7);
    EXPECT_EQ(seen.extra, -300);
}

void* calledWith = nullptr;
void rememberObject(void* object) { calledWith = object; }

TEST(ModuleHost, AnEventCallTargetIsCalledWithTheModuleObject) {
    ModuleHost host(fixture::probe);
    calledWith = nullptr;
    host.sendCall(rememberObject);
    EXPECT_EQ(calledWith, host.block()->object);
    ModuleEvent seen{};
    EXPECT_EQ(host.dispatch(kProbeLastEvent, 0, 0, &seen), 1);
    EXPECT_EQ(seen.type, EventCall);
    EXPECT_EQ(seen.target, reinterpret_cast<intptr_t>(&rememberObject));
}

}  // namespace
