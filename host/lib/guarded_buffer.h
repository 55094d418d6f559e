// GuardedBuffer: a sample buffer that shows where a plug-in wrote.
//
// The samples sit between two guard zones, and every sample (guards and
// body) starts out holding a sentinel: a quiet NaN with a payload that no
// arithmetic produces. A plug-in handed data() may touch only the stretch
// [start, start + count) it was asked to render; any other sample that no
// longer holds the sentinel bit pattern was written out of bounds. Checks
// compare bit patterns, never float values, so no NaN is ever loaded.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

class GuardedBuffer {
public:
    static constexpr uint32_t kSentinelBits = 0x7fc5e9a1u;
    static constexpr std::size_t kDefaultGuard = 64;

    explicit GuardedBuffer(std::size_t size, std::size_t guard = kDefaultGuard);

    // Sample 0; the buffer address a host hands out.
    float* data() { return samples_.data() + guard_; }
    const float* data() const { return samples_.data() + guard_; }
    std::size_t size() const { return size_; }
    std::size_t guard() const { return guard_; }
    float& operator[](std::size_t i) { return data()[i]; }
    float operator[](std::size_t i) const { return data()[i]; }

    // Every sample, guards included, back to the sentinel.
    void reset();
    // The body (not the guards) set to `value`, e.g. an input signal.
    void fill(float value);

    // True when both guard zones still hold the sentinel everywhere.
    bool guardsIntact() const;
    // The first sample, counted from sample 0 (negative inside the front
    // guard), that lies outside [start, start + count) and no longer holds
    // the sentinel; nothing when there is none.
    std::optional<std::ptrdiff_t> firstTouchedOutside(std::ptrdiff_t start, std::ptrdiff_t count) const;
    // True when no sample of [start, start + count) holds the sentinel;
    // false for a stretch that leaves the body.
    bool allWritten(std::ptrdiff_t start, std::ptrdiff_t count) const;
    // Whether sample i (may lie in a guard) holds the sentinel; false past
    // the guards.
    bool isSentinel(std::ptrdiff_t i) const;

private:
    std::size_t size_;
    std::size_t guard_;
    std::vector<float> samples_;
};
