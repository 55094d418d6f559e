// GuardedBuffer: writes outside the asked stretch and unwritten samples show.
#include <gtest/gtest.h>

#include <cstring>

#include "guarded_buffer.h"

namespace {

TEST(GuardedBuffer, AFreshBufferHoldsOnlyTheSentinel) {
    const GuardedBuffer buffer(16, 4);
    EXPECT_TRUE(buffer.guardsIntact());
    EXPECT_FALSE(buffer.firstTouchedOutside(0, 0).has_value());
    EXPECT_FALSE(buffer.allWritten(0, 1));
    EXPECT_TRUE(buffer.allWritten(0, 0));
    uint32_t bits;
    std::memcpy(&bits, buffer.data(), sizeof bits);
    EXPECT_EQ(bits, GuardedBuffer::kSentinelBits);
}

TEST(GuardedBuffer, FindsWritesOutsideTheStretch) {
    struct Case {
        std::ptrdiff_t written;  // the one stray sample, from sample 0
        bool guardsIntact;
    };
    const Case cases[] = {{-4, false}, {-1, false}, {3, true}, {10, true}, {16, false}, {19, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.written);
        GuardedBuffer buffer(16, 4);
        for (std::ptrdiff_t i = 4; i < 10; ++i) buffer.data()[i] = 0.0f;  // the asked stretch [4, 10)
        buffer.data()[c.written] = 1.0f;
        EXPECT_EQ(buffer.guardsIntact(), c.guardsIntact);
        ASSERT_TRUE(buffer.firstTouchedOutside(4, 6).has_value());
        EXPECT_EQ(*buffer.firstTouchedOutside(4, 6), c.written);
        EXPECT_TRUE(buffer.allWritten(4, 6));
    }
}

TEST(GuardedBuffer, AnyValueButTheSentinelCountsAsWritten) {
    GuardedBuffer buffer(4, 2);
    buffer.data()[0] = 0.0f;
    buffer.data()[1] = -0.0f;
    uint32_t otherNaN = 0x7fc00000u;  // the ordinary quiet NaN
    std::memcpy(&buffer.data()[2], &otherNaN, sizeof otherNaN);
    EXPECT_TRUE(buffer.allWritten(0, 3));
    EXPECT_FALSE(buffer.allWritten(0, 4));
    EXPECT_FALSE(buffer.allWritten(2, 3));  // leaves the body
    buffer.fill(0.5f);
    EXPECT_TRUE(buffer.allWritten(0, 4));
    EXPECT_TRUE(buffer.guardsIntact());
    buffer.reset();
    EXPECT_FALSE(buffer.allWritten(0, 1));
}

// A fenced side has no sentinel zone: the sample past the edge is a page
// the process may not touch, and every other check works as before.
TEST(GuardedBuffer, AFenceReplacesTheGuardOnItsSideOnly) {
    for (GuardedBuffer::Fence fence : GuardedBuffer::kBothFences) {
        SCOPED_TRACE(GuardedBuffer::nameOf(fence));
        for (std::size_t size : {std::size_t{1}, std::size_t{64}, std::size_t{1023}, std::size_t{1024}}) {
            GuardedBuffer buffer(size, 4, fence);
            EXPECT_EQ(buffer.frontGuard(), fence == GuardedBuffer::Fence::Start ? 0u : 4u);
            EXPECT_EQ(buffer.backGuard(), fence == GuardedBuffer::Fence::End ? 0u : 4u);
            EXPECT_TRUE(buffer.guardsIntact());
            buffer.fill(0.25f);
            EXPECT_TRUE(buffer.allWritten(0, static_cast<std::ptrdiff_t>(size)));
            const std::ptrdiff_t stray = fence == GuardedBuffer::Fence::Start ? static_cast<std::ptrdiff_t>(size) : -1;
            buffer.data()[stray] = 1.0f;  // on the side that keeps its sentinel
            EXPECT_FALSE(buffer.guardsIntact());
            EXPECT_EQ(buffer.firstTouchedOutside(0, static_cast<std::ptrdiff_t>(size)), stray);
            const GuardedBuffer copy = buffer;  // pages of its own, the same bits
            EXPECT_NE(copy.data(), buffer.data());
            EXPECT_EQ(copy.fence(), fence);
            EXPECT_EQ(copy.firstTouchedOutside(0, static_cast<std::ptrdiff_t>(size)), stray);
            GuardedBuffer moved = std::move(buffer);
            EXPECT_EQ(moved.firstTouchedOutside(0, static_cast<std::ptrdiff_t>(size)), stray);
        }
    }
}

#if GTEST_HAS_DEATH_TEST && !defined(_WIN32)
float readAt(const float* at) {
    volatile const float* sample = at;
    return *sample;
}

TEST(GuardedBufferDeathTest, AReadOneSamplePastAFenceFaults) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    GuardedBuffer end(64, GuardedBuffer::Fence::End);
    GuardedBuffer start(64, GuardedBuffer::Fence::Start);
    end.fill(1.0f);
    start.fill(2.0f);
    EXPECT_EQ(readAt(end.data() + 63) + readAt(end.data()), 2.0f);
    EXPECT_EQ(readAt(start.data()) + readAt(start.data() + 63), 4.0f);
    EXPECT_DEATH(readAt(end.data() + 64), "");
    EXPECT_DEATH(readAt(start.data() - 1), "");
}
#endif

}  // namespace
