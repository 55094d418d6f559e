// The life cycle both generations share, from the one InstanceHost
// template, on every instantiation: both generations with the recording and
// the fixed callback policy, against the probe plug-ins.
#include <gtest/gtest.h>

#include <stdexcept>

#include "fixture_paths.h"
#include "guarded_buffer.h"
#include "legacy_module_host.h"
#include "module_host.h"

namespace {

// What the probe of each generation offers: its file, its pins, the output
// stream pin and a pin that takes no buffer, and how a block is rendered.
template <class Host>
struct Probe;

template <>
struct Probe<ModuleHost> {
    static const char* path() { return fixture::probe; }
    static constexpr std::size_t kPins = 5;
    static constexpr int32_t kOutput = 0;
    static constexpr int32_t kNoBuffer = 1;  // a list pin
    static constexpr int32_t kInput = -1;    // its input stream has no variable
    static typename ModuleHost::Answers answers() { return {}; }
    static void render(ModuleHost& host, int32_t start, int32_t count) { host.process(start, count); }
};
template <>
struct Probe<FixedModuleHost> : Probe<ModuleHost> {
    static FixedAnswers answers() { return {}; }
    static void render(FixedModuleHost& host, int32_t start, int32_t count) { host.process(start, count); }
};
template <>
struct Probe<LegacyModuleHost> {
    static const char* path() { return fixture::legacyProbe; }
    static constexpr std::size_t kPins = 6;
    static constexpr int32_t kOutput = 1;
    static constexpr int32_t kNoBuffer = 2;  // a list pin
    static constexpr int32_t kInput = 0;     // out = 2 * in
    static typename LegacyModuleHost::Answers answers() { return {}; }
    static void render(LegacyModuleHost& host, int32_t start, int32_t count) { host.processBlock(start, count); }
};
template <>
struct Probe<FixedLegacyModuleHost> : Probe<LegacyModuleHost> {
    static FixedAnswers answers() { return {}; }
    static void render(FixedLegacyModuleHost& host, int32_t start, int32_t count) { host.processBlock(start, count); }
};

template <class Host>
class InstanceHostLife : public testing::Test {};

using Hosts = testing::Types<ModuleHost, FixedModuleHost, LegacyModuleHost, FixedLegacyModuleHost>;
TYPED_TEST_SUITE(InstanceHostLife, Hosts);

TYPED_TEST(InstanceHostLife, DescribesBindsRendersAndCloses) {
    using P = Probe<TypeParam>;
    TypeParam host(P::path(), P::answers());
    ASSERT_TRUE(host.alive());
    EXPECT_FALSE(host.untrusted());
    EXPECT_EQ(host.describePins().size(), P::kPins);
    EXPECT_FALSE(host.getPinProperties(static_cast<int32_t>(P::kPins)).has_value());

    GuardedBuffer in(32, GuardedBuffer::Fence::Start), out(32, GuardedBuffer::Fence::End);
    in.fill(0.5f);
    if (P::kInput >= 0) {
        ASSERT_TRUE(host.bindStream(P::kInput, in.data()));
    }
    ASSERT_TRUE(host.bindStream(P::kOutput, out.data()));
    EXPECT_FALSE(host.bindStream(P::kNoBuffer, out.data()));
    EXPECT_FALSE(host.bindStream(static_cast<int32_t>(P::kPins), out.data()));
    EXPECT_FALSE(host.bindStream(-1, out.data()));
    host.setSampleRate(48000.0f);
    host.setBlockSize(32);
    host.open();
    P::render(host, 4, 28);  // up to the fence
    EXPECT_TRUE(out.allWritten(4, 28));
    EXPECT_FALSE(out.firstTouchedOutside(4, 28).has_value());
    host.resume();

    EXPECT_EQ(host.close(), 1);
    EXPECT_FALSE(host.alive());
    EXPECT_EQ(host.block(), nullptr);
    EXPECT_TRUE(host.pins().empty());
    EXPECT_THROW(host.open(), std::logic_error);
    EXPECT_THROW(P::render(host, 0, 1), std::logic_error);
}

TYPED_TEST(InstanceHostLife, AMissingFileIsALoadError) {
    using P = Probe<TypeParam>;
    EXPECT_THROW(TypeParam(fixture::missing, P::answers()), LoadError);
}

}  // namespace
