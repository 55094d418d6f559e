// Helpers for the tests that drive the real beatdelay plug-in file.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <string>

#include "beatdelay_rig.h"

inline std::string pluginPath() { return BEATDELAY_PATH; }

inline uint32_t bitsOf(float value) { return std::bit_cast<uint32_t>(value); }

// An opened tempo instance (the one beatdelay rig, tests/support) whose two
// streams are bound to guarded buffers after open. The host's clock reads
// kStart at open; the request log starts empty.
class TempoPluginTest : public ::testing::Test {
protected:
    static constexpr uint32_t kStart = 1000;
    static constexpr std::size_t kSize = 512;

    static BeatdelaySetup setup() {
        BeatdelaySetup s;
        s.length = kSize;
        s.clock = kStart;
        s.wiring = Wiring::AfterOpen;
        return s;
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
    BeatdelayRig rig{setup()};
    LegacyModuleHost* const host = &rig.host;
    GuardedBuffer& bpm = rig.bpm;
    GuardedBuffer& out = rig.delay;
};
