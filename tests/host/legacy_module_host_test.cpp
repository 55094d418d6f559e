// LegacyModuleHost against the older-generation probe: creation through
// main, recording, description, time-stamped events handed over as copies,
// stream binding and rendering through processEntry.
#include <gtest/gtest.h>

#include <stdexcept>
#include <vector>

#include "fixture_paths.h"
#include "guarded_buffer.h"
#include "host_probe_protocol.h"
#include "legacy_module_host.h"

namespace {

TEST(LegacyModuleHost, MainCreatesTheInstanceAndItsRequestIsRecorded) {
    HostScript script;
    script.sampleClock = 4000;
    LegacyModuleHost host(fixture::legacyProbe, script);
    ASSERT_NE(host.block(), nullptr);
    EXPECT_EQ(host.block()->magic, kLegacyHostBlockMagic);
    // The probe asks for the clock inside main, before its block is known.
    ASSERT_EQ(host.requests().size(), 1u);
    EXPECT_EQ(host.requests()[0].opcode, legacy::GetSampleClock);
    EXPECT_EQ(host.requests()[0].block, reinterpret_cast<uintptr_t>(host.block()));

    host.open();
    host.resume();
    EXPECT_EQ(host.requests().opcodes(), (std::vector<int32_t>{legacy::GetSampleClock, legacy::GetSampleClock,
                                                               legacy::GetPinCount, legacy::GetSampleClock}));
}

TEST(LegacyModuleHost, ANullCallbackRecordsNothing) {
    LegacyModuleHost host(fixture::legacyProbe, {}, Callback::Null);
    host.open();
    EXPECT_TRUE(host.requests().empty());
}

TEST(LegacyModuleHost, DescribesTheModuleAndItsPins) {
    LegacyModuleHost host(fixture::legacyProbe);
    const std::optional<LegacyModuleProperties> module = host.describeModule();
    ASSERT_TRUE(module.has_value());
    EXPECT_STREQ(module->name, "Legacy Probe");
    EXPECT_STREQ(module->about, "An older module\nfor testing hosts");

    const std::vector<LegacyPinProperties>& pins = host.describePins();
    ASSERT_EQ(pins.size(), 6u);
    EXPECT_EQ(pins[1].direction, legacy::DirectionOutput);
    EXPECT_EQ(pins[1].defaultText, nullptr);
    EXPECT_STREQ(pins[2].listText, "x=0,y=1");
    EXPECT_EQ(pins[5].datatype, legacy::DtForwarded);
    EXPECT_EQ(pins[5].variable, nullptr);
    EXPECT_FALSE(host.getPinProperties(6).has_value());
}

TEST(LegacyModuleHost, EventsAreHandedOverWithEveryField) {
    LegacyModuleHost host(fixture::legacyProbe);
    EXPECT_EQ(host.noPendingEvents(), 1);
    EXPECT_EQ(host.addEvent(0xFFFFFFFEu, legacy::EventData, -5, 0x12345678, 7), 0);
    EXPECT_EQ(host.addPinChange(100, 2, legacy::StatusOneOff, 1), 0);
    EXPECT_EQ(host.noPendingEvents(), 0);

    // The host overwrote its records after each call; the copies are intact.
    LegacyEventRecord first{};
    LegacyEventRecord second{};
    EXPECT_EQ(host.dispatch(kProbeEvent, 0, 0, &first), 2);
    EXPECT_EQ(host.dispatch(kProbeEvent, 1, 0, &second), 2);
    EXPECT_EQ(first.time, 0xFFFFFFFEu);
    EXPECT_EQ(first.type, legacy::EventData);
    EXPECT_EQ(first.param1, -5);
    EXPECT_EQ(first.param2, 0x12345678);
    EXPECT_EQ(first.target, 7u);
    EXPECT_EQ(second.time, 100u);
    EXPECT_EQ(second.type, legacy::EventPinStatus);
    EXPECT_EQ(second.param1, legacy::StatusOneOff);
    EXPECT_EQ(second.param2, 1);
    EXPECT_EQ(second.target, 2u);
}

TEST(LegacyModuleHost, StreamsAreBoundAndBlocksRenderedThroughProcessEntry) {
    LegacyModuleHost host(fixture::legacyProbe);
    GuardedBuffer in(32);
    GuardedBuffer out(32);
    in.fill(1.5f);
    ASSERT_TRUE(host.bindStream(0, in.data()));
    ASSERT_TRUE(host.bindStream(1, out.data()));
    EXPECT_FALSE(host.bindStream(2, out.data()));  // a list pin
    EXPECT_FALSE(host.bindStream(3, out.data()));  // a flag pin
    EXPECT_FALSE(host.bindStream(6, out.data()));  // no such pin
    host.open();
    host.processBlock(4, 10);
    EXPECT_TRUE(out.allWritten(4, 10));
    EXPECT_FALSE(out.firstTouchedOutside(4, 10).has_value());
    EXPECT_EQ(out[4], 3.0f);
}

TEST(LegacyModuleHost, CloseEndsTheInstance) {
    LegacyModuleHost host(fixture::legacyProbe);
    EXPECT_EQ(host.close(), 1);
    EXPECT_EQ(host.block(), nullptr);
    EXPECT_THROW(host.processBlock(0, 1), std::logic_error);
    EXPECT_THROW(host.addEvent(0, 0, 0, 0, 0), std::logic_error);
}

}  // namespace
