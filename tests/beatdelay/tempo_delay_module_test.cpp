// TempoDelayModule as a class: state a host cannot see (delayTime), the note
// factors, and rendering before the host has bound its buffers.
#include "beatdelay/tempo/tempo_delay_module.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

namespace {

// Writes a buffer address into the member bound to `pin`, as the host does.
void bind(TempoDelayModule& module, int32_t pin, float* buffer) {
    LegacyPinProperties record{};
    ASSERT_TRUE(module.getPinProperties(pin, record));
    std::memcpy(record.variable, &buffer, sizeof buffer);
}

}  // namespace

// Only a positive tempo updates delayTime; +inf goes through the formula.
TEST(TempoDelayModule, DelayTimeKeepsItsValueForTempoThatIsNotPositive) {
    TempoDelayModule module(nullptr);
    module.open();
    float bpm = 0.0f;
    float out = -1.0f;
    bind(module, TempoDelayModule::PinBpm, &bpm);
    bind(module, TempoDelayModule::PinDelayTime, &out);

    struct Step {
        float bpm;
        float written;
        float delayTimeAfter;
    };
    const Step steps[] = {
        {120.0f, 0.01f, 0.01f},
        {0.0f, 0.0f, 0.01f},
        {-0.0f, 0.0f, 0.01f},
        {-5.0f, 0.0f, 0.01f},
        {std::numeric_limits<float>::quiet_NaN(), 0.0f, 0.01f},
        {-std::numeric_limits<float>::infinity(), 0.0f, 0.01f},
        {std::numeric_limits<float>::infinity(), 0.0f, 0.0f},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.bpm);
        bpm = s.bpm;
        module.computeDelayTime(0, 1);
        EXPECT_EQ(std::bit_cast<uint32_t>(out), std::bit_cast<uint32_t>(s.written));
        EXPECT_EQ(std::bit_cast<uint32_t>(module.getDelayTime()), std::bit_cast<uint32_t>(s.delayTimeAfter));
    }
}

TEST(TempoDelayModule, NoteFactors) {
    const float expected[] = {4.0f, 2.0f, 1.0f, 0.5f, 0.25f, 0.125f, 0.0625f};
    for (int32_t q = 0; q < 7; ++q) EXPECT_EQ(TempoDelayModule::noteFactorFor(q), expected[q]) << q;
    for (int32_t q : {7, 8, 65535, -1, INT32_MIN, INT32_MAX}) EXPECT_EQ(TempoDelayModule::noteFactorFor(q), 1.0f) << q;
}

// The formula rounds once after the double product; halving is exact.
TEST(TempoDelayModule, FormulaPieces) {
    EXPECT_EQ(TempoDelayModule::delayTimeFor(120.0f, 2.0f), 0.01f);
    EXPECT_EQ(TempoDelayModule::delayTimeFor(90.0f, 1.0f), 0x1.b4e81cp-8f);
    EXPECT_EQ(TempoDelayModule::halved(0.01f), 0.005f);
    EXPECT_EQ(TempoDelayModule::halved(std::numeric_limits<float>::denorm_min()), 0.0f);
}

// A host that renders before binding its buffers gets nothing written and
// no crash; the countdown still runs.
TEST(TempoDelayModule, RendersNothingWithoutBuffers) {
    TempoDelayModule module(nullptr);
    module.open();
    module.computeDelayTime(0, 64);
    float out[4] = {-1.0f, -1.0f, -1.0f, -1.0f};
    bind(module, TempoDelayModule::PinDelayTime, out);
    module.processBlock(0, 4);
    for (float sample : out) EXPECT_EQ(sample, -1.0f);
}

TEST(TempoDelayModule, OpenResetsTheSelections) {
    TempoDelayModule module(nullptr);
    module.open();
    float bpm[2] = {120.0f, 120.0f};
    float out[2] = {};
    bind(module, TempoDelayModule::PinBpm, bpm);
    bind(module, TempoDelayModule::PinDelayTime, out);
    module.insertEvent(LegacyEventRecord{0, legacy::EventPinStatus, legacy::StatusOneOff, 6, 1});
    module.insertEvent(LegacyEventRecord{0, legacy::EventPinStatus, legacy::StatusOneOff, 1, 2});
    module.processBlock(0, 1);
    EXPECT_EQ(out[0], 0.00015625f);
    module.open();  // quantize back to 1, dotted to 0
    module.processBlock(1, 1);
    EXPECT_EQ(out[1], 0.01f);
    EXPECT_EQ(module.getDelayTime(), 0.01f);
}

// Every kernel path through the module: the same samples and the same kept
// delayTime as the literal one, for every quantize and dotted choice, with
// separate buffers, the output over the input, and buffers that overlap
// shifted by a sample (which must read as the literal loop reads them).
TEST(TempoDelayModule, EveryKernelPathMatchesTheLiteralOne) {
    constexpr std::size_t kSamples = 301;
    std::vector<float> tempos(kSamples);
    for (std::size_t i = 0; i < kSamples; ++i) tempos[i] = i % 37 == 5 ? -1.0f : 20.0f + 0.73f * static_cast<float>(i);
    tempos[kSamples - 2] = 0.0f;  // the last positive sample is not the last one

    enum class Layout { Apart, InPlace, ShiftedByOne };
    auto render = [&](DelayTimePath path, Layout layout, int32_t quantize, int32_t dottedValue) {
        TempoDelayModule module(nullptr);
        EXPECT_TRUE(module.useDelayTimePath(path));
        EXPECT_EQ(module.delayTimePath(), path);
        module.open();
        std::vector<float> in(tempos);
        in.push_back(150.0f);
        std::vector<float> separate(kSamples, -1.0f);
        // Shifted: each output sample lands on the next input sample, which
        // the literal loop then reads back as a tempo.
        float* out = layout == Layout::Apart ? separate.data() : layout == Layout::InPlace ? in.data() : in.data() + 1;
        bind(module, TempoDelayModule::PinBpm, in.data());
        bind(module, TempoDelayModule::PinDelayTime, out);
        module.insertEvent(LegacyEventRecord{0, legacy::EventPinStatus, legacy::StatusRun, quantize, 1});
        module.insertEvent(LegacyEventRecord{0, legacy::EventPinStatus, legacy::StatusRun, dottedValue, 2});
        module.processBlock(0, 100);
        module.processBlock(100, static_cast<int32_t>(kSamples) - 100);
        std::vector<float> written(out, out + kSamples);
        written.push_back(module.getDelayTime());
        return written;
    };
    for (Layout layout : {Layout::Apart, Layout::InPlace, Layout::ShiftedByOne}) {
        for (int32_t quantize : {0, 2, 6, 9}) {
            for (int32_t dottedValue : {0, 1}) {
                const std::vector<float> literal = render(DelayTimePath::Literal, layout, quantize, dottedValue);
                for (DelayTimePath path : availableDelayTimePaths()) {
                    SCOPED_TRACE(std::string(delayTimePathName(path)) + " layout " +
                                 std::to_string(static_cast<int>(layout)) + " quantize " + std::to_string(quantize) +
                                 " dotted " + std::to_string(dottedValue));
                    const std::vector<float> got = render(path, layout, quantize, dottedValue);
                    EXPECT_EQ(std::memcmp(got.data(), literal.data(), got.size() * sizeof(float)), 0);
                }
            }
        }
    }
}

TEST(TempoDelayModule, TakesTheFastestPathAndRefusesOneTheCpuLacks) {
    TempoDelayModule module(nullptr);
    EXPECT_EQ(module.delayTimePath(), fastestDelayTimePath());
    if (delayTimeKernel(DelayTimePath::Avx2) == nullptr) {
        EXPECT_FALSE(module.useDelayTimePath(DelayTimePath::Avx2));
        EXPECT_EQ(module.delayTimePath(), fastestDelayTimePath());
    }
    EXPECT_FALSE(module.useDelayTimePath(static_cast<DelayTimePath>(42)));
    EXPECT_EQ(module.delayTimePath(), fastestDelayTimePath());
}
