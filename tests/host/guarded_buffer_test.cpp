// GuardedBuffer: writes outside the asked stretch and unwritten samples show.
#include <gtest/gtest.h>

#include <cstring>

#include "guarded_buffer.h"

namespace {

TEST(GuardedBuffer, a_fresh_buffer_holds_only_the_sentinel) {
    const GuardedBuffer buffer(16, 4);
    EXPECT_TRUE(buffer.guardsIntact());
    EXPECT_FALSE(buffer.firstTouchedOutside(0, 0).has_value());
    EXPECT_FALSE(buffer.allWritten(0, 1));
    EXPECT_TRUE(buffer.allWritten(0, 0));
    uint32_t bits;
    std::memcpy(&bits, buffer.data(), sizeof bits);
    EXPECT_EQ(bits, GuardedBuffer::kSentinelBits);
}

TEST(GuardedBuffer, finds_writes_outside_the_stretch) {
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

TEST(GuardedBuffer, any_value_but_the_sentinel_counts_as_written) {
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

}  // namespace
