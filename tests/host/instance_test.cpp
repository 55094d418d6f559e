// Instance (instance.h) against the probe plug-ins of both generations,
// with both callback policies: each pin kind reaches each generation the
// way the table in instance.h says, and an instance made from a plan adds
// no allocation of the host's to the plug-in's own.
#include <gtest/gtest.h>

#include <vector>

#include "allocation_ledger.h"
#include "fixture_paths.h"
#include "guarded_buffer.h"
#include "instance.h"

namespace {

// Probe-only opcodes (fixtures/probe_module.cpp, legacy_probe_module.cpp).
constexpr int32_t kProbeAnswer = 42;       // newer: answer `index` of those kept at open
constexpr int32_t kProbeLastEvent = 46;    // newer: the last event, answers the count
constexpr int32_t kLegacyProbeEvent = 50;  // older: event copy `index`, answers the count

// How the value of a pin kind shows in each probe: the opcode that reads its
// variable back (0: the pin has none) and the pin number.
struct PinKindCase {
    const char* kind;
    int32_t newerPin, newerRead;  // -1: the newer probe has no such pin
    int32_t olderPin, olderRead;
    int32_t word, expectedWord;  // sent, and read back from the variable
};

const PinKindCase kPinKinds[] = {
    {"list", 1, 43, 2, 51, -2, -2},
    {"bool", 2, 44, 3, 52, 7, 1},
    {"int", 3, 45, 4, 53, -123456, -123456},
    {"forwarded", -1, 0, 5, 0, 99, 0},
};

template <class Callbacks>
class InstanceTest : public testing::Test {};

using Policies = testing::Types<RecordingHost, FixedCallbacks>;
TYPED_TEST_SUITE(InstanceTest, Policies);

TYPED_TEST(InstanceTest, newer_generation_values_land_in_the_variable_then_a_status_event) {
    const SharedLibrary library = SharedLibrary::open(fixture::probe);
    Instance<TypeParam> instance(InstancePlan::of(library));
    ASSERT_TRUE(instance.newer());
    ASSERT_EQ(instance.pinCount(), 5);
    for (const PinKindCase& c : kPinKinds) {
        if (c.newerPin < 0) continue;
        SCOPED_TRACE(c.kind);
        const int32_t before = instance.dispatch(kProbeLastEvent);
        instance.presetPin(c.newerPin, c.word);
        EXPECT_EQ(instance.dispatch(c.newerRead), c.expectedWord);
        EXPECT_EQ(instance.dispatch(kProbeLastEvent), before) << "a preset sends no event";

        instance.presetPin(c.newerPin, 0);
        instance.changePin(c.newerPin, StatusOneOff, c.word, 321);
        EXPECT_EQ(instance.dispatch(c.newerRead), c.expectedWord);
        ModuleEvent event{};
        EXPECT_EQ(instance.dispatch(kProbeLastEvent, 0, 0, &event), before + 1);
        EXPECT_EQ(event.type, EventPinStatus);
        EXPECT_EQ(event.value, StatusOneOff);
        EXPECT_EQ(event.target, c.newerPin);
        EXPECT_EQ(event.time, 321u);
        EXPECT_EQ(instance.callbacks().currentClock(), 321u);
    }
    // A value pin takes no buffer, nor a pin that is not there.
    std::vector<float> spare(8);
    EXPECT_FALSE(instance.bindStream(1, spare.data()));
    EXPECT_FALSE(instance.bindStream(5, spare.data()));
    EXPECT_FALSE(instance.bindStream(-1, spare.data()));
}

TYPED_TEST(InstanceTest, newer_generation_streams_by_variable_or_by_GetPinBuffer) {
    const SharedLibrary library = SharedLibrary::open(fixture::probe);
    Instance<TypeParam> instance(InstancePlan::of(library));
    GuardedBuffer out(16, GuardedBuffer::Fence::End), unbound(16);
    ASSERT_TRUE(instance.bindStream(0, out.data()));      // bound variable
    ASSERT_TRUE(instance.bindStream(4, unbound.data()));  // no variable: GetPinBuffer
    instance.open();
    intptr_t served = 0;
    ASSERT_EQ(instance.dispatch(kProbeAnswer, 2, 0, &served), 1);
    EXPECT_EQ(served, reinterpret_cast<intptr_t>(unbound.data()));
    intptr_t pinCount = 0;
    ASSERT_EQ(instance.dispatch(kProbeAnswer, 0, 0, &pinCount), 1);
    EXPECT_EQ(pinCount, 5) << "GetPinCount answers the pins described";
    instance.process(0, 16);
    EXPECT_TRUE(out.allWritten(0, 16));
    EXPECT_EQ(out[15], 15.0f);
    instance.close();
    EXPECT_FALSE(instance.alive());
    instance.close();  // twice is harmless
}

TYPED_TEST(InstanceTest, older_generation_values_arrive_as_timed_events_and_nothing_is_written) {
    const SharedLibrary library = SharedLibrary::open(fixture::legacyProbe);
    Instance<TypeParam> instance(InstancePlan::of(library));
    ASSERT_FALSE(instance.newer());
    ASSERT_EQ(instance.pinCount(), 6);
    int32_t events = 0;
    for (const PinKindCase& c : kPinKinds) {
        SCOPED_TRACE(c.kind);
        instance.presetPin(c.olderPin, c.word);
        EXPECT_EQ(instance.dispatch(kLegacyProbeEvent, -1), events) << "a preset sends no event";
        instance.changePin(c.olderPin, StatusOneOff, c.word, 100 + static_cast<uint32_t>(events));
        LegacyEventRecord event{};
        ASSERT_EQ(instance.dispatch(kLegacyProbeEvent, events, 0, &event), events + 1);
        EXPECT_EQ(event.time, 100u + static_cast<uint32_t>(events));
        EXPECT_EQ(event.type, legacy::EventPinStatus);
        EXPECT_EQ(event.param1, StatusOneOff);
        EXPECT_EQ(event.param2, c.word);
        EXPECT_EQ(event.target, static_cast<uint32_t>(c.olderPin));
        if (c.olderRead != 0) {
            EXPECT_EQ(instance.dispatch(c.olderRead), 0) << "the variable is the plug-in's to set";
        }
        ++events;
    }
    EXPECT_EQ(instance.callbacks().currentClock(), 0u) << "an event carries its own time";
}

TYPED_TEST(InstanceTest, older_generation_streams_by_variable_only) {
    const SharedLibrary library = SharedLibrary::open(fixture::legacyProbe);
    Instance<TypeParam> instance(InstancePlan::of(library));
    GuardedBuffer in(16, GuardedBuffer::Fence::Start), out(16, GuardedBuffer::Fence::End);
    in.fill(1.5f);
    ASSERT_TRUE(instance.bindStream(0, in.data()));
    ASSERT_TRUE(instance.bindStream(1, out.data()));
    EXPECT_FALSE(instance.bindStream(5, out.data())) << "a forwarded pin takes no buffer";
    EXPECT_FALSE(instance.bindStream(6, out.data()));
    instance.open();
    instance.process(2, 14);
    EXPECT_TRUE(out.allWritten(2, 14));
    EXPECT_FALSE(out.firstTouchedOutside(2, 14).has_value());
    EXPECT_EQ(out[2], 3.0f);
}

TYPED_TEST(InstanceTest, each_description_is_seen_once_as_the_instance_is_made) {
    for (const char* path : {fixture::probe, fixture::legacyProbe}) {
        SCOPED_TRACE(path);
        const SharedLibrary library = SharedLibrary::open(path);
        std::vector<int32_t> seen;
        Instance<TypeParam> instance(InstancePlan::of(library), {}, [&](int32_t pin, const auto& record) {
            seen.push_back(pin);
            EXPECT_NE(record.name, nullptr);
        });
        ASSERT_EQ(static_cast<int32_t>(seen.size()), instance.pinCount());
        for (std::size_t i = 0; i < seen.size(); ++i) EXPECT_EQ(seen[i], static_cast<int32_t>(i));
    }
}

// The plug-in's own allocations when its factory is called directly, and
// when an Instance is made and ended: the same, so the Instance adds none.
TEST(InstanceLedger, making_and_ending_an_instance_from_a_plan_adds_no_allocation) {
    if (allocationLedgerAvailable() == 0) GTEST_SKIP() << "this build has no allocation ledger";
    for (const char* path : {fixture::probe, fixture::legacyProbe}) {
        SCOPED_TRACE(path);
        const SharedLibrary library = SharedLibrary::open(path);
        const InstancePlan plan = InstancePlan::of(library);
        FixedAnswers answers;
        std::vector<float> buffer(64, 0.0f);

        ledger::arm();
        if (plan.kind == PluginKind::Module) {
            HostBlock* block = plan.exports.makeModule(0, kModuleKind, nullptr, 0);
            block->dispatcher(block, OpClose, 0, 0, nullptr, 0.0f);
        } else {
            LegacyHostBlock* block = plan.main(nullptr);
            block->dispatcher(block, legacy::OpClose, 0, 0, nullptr, 0.0f);
        }
        const ledger::Counts direct = ledger::disarm();

        ledger::arm();
        {
            Instance<FixedCallbacks> instance(plan, answers);
            for (int32_t pin = 0; pin < instance.pinCount(); ++pin) {
                (void)instance.bindStream(pin, buffer.data());
                instance.presetPin(pin, 1);
            }
            instance.open();
            for (int32_t pin = 0; pin < instance.pinCount(); ++pin) instance.changePin(pin, StatusRun, 1, 0);
            instance.process(0, 64);
            instance.close();
        }
        const ledger::Counts hosted = ledger::disarm();
        EXPECT_EQ(hosted.allocations, direct.allocations);
        EXPECT_EQ(hosted.releases, direct.releases);
    }
}

}  // namespace
