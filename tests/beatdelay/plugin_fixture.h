// Helpers for the tests that drive the real beatdelay plug-in file.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "beatdelay/tempo/tempo_pins.h"
#include "guarded_buffer.h"
#include "legacy_module_host.h"

// Pin numbers of the tempo module as the host sees them.

inline std::string pluginPath() { return BEATDELAY_PLUGIN_PATH; }

inline uint32_t bitsOf(float value) { return std::bit_cast<uint32_t>(value); }

// An opened tempo instance whose two streams are bound to guarded buffers.
// The host's clock reads kStart at open; the request log starts empty.
class TempoPluginTest : public ::testing::Test {
protected:
    static constexpr uint32_t kStart = 1000;
    static constexpr std::size_t kSize = 512;

    void SetUp() override {
        HostScript script;
        script.sampleClock = kStart;
        script.pinCount = 4;
        host = std::make_unique<LegacyModuleHost>(pluginPath(), script);
        host->open();
        ASSERT_TRUE(host->bindStream(PinBpm, bpm.data()));
        ASSERT_TRUE(host->bindStream(PinDelayTime, out.data()));
        bpm.fill(120.0f);
        host->clearRequests();
    }

    // Renders [start, start + count) and checks that every sample of it, and
    // nothing outside the blocks rendered since the last resetOutput, was
    // written.
    void render(int32_t start, int32_t count) {
        host->processBlock(start, count);
        if (renderedFrom > renderedTo) renderedFrom = renderedTo = start;
        renderedFrom = std::min<std::ptrdiff_t>(renderedFrom, start);
        renderedTo = std::max<std::ptrdiff_t>(renderedTo, std::ptrdiff_t{start} + count);
        EXPECT_EQ(out.firstTouchedOutside(renderedFrom, renderedTo - renderedFrom), std::nullopt)
            << "written outside the block";
        EXPECT_TRUE(out.allWritten(start, count)) << "a sample of the block was left unwritten";
        EXPECT_TRUE(bpm.guardsIntact());
    }

    // Every output sample back to the sentinel.
    void resetOutput() {
        out.reset();
        renderedFrom = 1;
        renderedTo = 0;
    }

    // Output samples [from, to) all carry exactly `expected`'s bits.
    ::testing::AssertionResult outputIs(std::size_t from, std::size_t to, float expected) const {
        for (std::size_t i = from; i < to; ++i)
            if (bitsOf(out[i]) != bitsOf(expected))
                return ::testing::AssertionFailure()
                       << "sample " << i << " is " << out[i] << " (0x" << std::hex << bitsOf(out[i]) << "), expected "
                       << expected << " (0x" << bitsOf(expected) << ")";
        return ::testing::AssertionSuccess();
    }

    std::ptrdiff_t renderedFrom = 1;  // [from, to) rendered so far; empty when from > to
    std::ptrdiff_t renderedTo = 0;
    std::unique_ptr<LegacyModuleHost> host;
    GuardedBuffer bpm{kSize};
    GuardedBuffer out{kSize};
};
