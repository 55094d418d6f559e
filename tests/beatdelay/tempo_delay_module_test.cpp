// TempoDelayModule as a class: state a host cannot see (delayTime), the note
// factors, and rendering before the host has bound its buffers.
#include "beatdelay/tempo/tempo_delay_module.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstring>
#include <limits>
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
