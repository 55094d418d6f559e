// GuardedBuffer: a sample buffer that shows where a plug-in wrote, and
// optionally faults at once where it read.
//
// The samples sit between two guard zones, and every sample (guards and
// body) starts out holding a sentinel: a quiet NaN with a payload that no
// arithmetic produces. A plug-in handed data() may touch only the stretch
// [start, start + count) it was asked to render; any other sample that no
// longer holds the sentinel bit pattern was written out of bounds. Checks
// compare bit patterns, never float values, so no NaN is ever loaded.
//
// A sentinel shows a write but never a read. With a fence, the guard zone on
// one side is replaced by pages that may be neither read nor written, flush
// against sample 0 (Fence::Start) or against the sample past the last
// (Fence::End): a plug-in that reads or writes even one sample beyond that
// edge faults on the spot. The other side keeps its sentinel guard, so a
// buffer fenced at each end in turn covers reads and writes on both.
// Fenced at its end, sample 0 is only as aligned as the buffer's length
// makes it (4 bytes at least): the interface promises a plug-in no more, so
// a plug-in that assumes more is caught here too.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

class GuardedBuffer {
public:
    static constexpr uint32_t kSentinelBits = 0x7fc5e9a1u;
    static constexpr std::size_t kDefaultGuard = 64;

    enum class Fence : uint8_t {
        None,   // sentinel guards on both sides
        Start,  // inaccessible pages right before sample 0
        End,    // inaccessible pages right after the last sample
    };

    explicit GuardedBuffer(std::size_t size, std::size_t guard = kDefaultGuard, Fence fence = Fence::None);
    GuardedBuffer(std::size_t size, Fence fence) : GuardedBuffer(size, kDefaultGuard, fence) {}
    ~GuardedBuffer();
    GuardedBuffer(GuardedBuffer&& other) noexcept;
    GuardedBuffer& operator=(GuardedBuffer&& other) noexcept;
    // A copy has pages of its own, the same fence and every sample's bits.
    GuardedBuffer(const GuardedBuffer& other);
    GuardedBuffer& operator=(const GuardedBuffer& other);

    // Sample 0; the buffer address a host hands out.
    float* data() { return body_; }
    const float* data() const { return body_; }
    std::size_t size() const { return size_; }
    // The sentinel zone's length on the side that is not fenced (both sides
    // without a fence); 0 on a fenced side.
    std::size_t guard() const { return guard_; }
    std::size_t frontGuard() const { return fence_ == Fence::Start ? 0 : guard_; }
    std::size_t backGuard() const { return fence_ == Fence::End ? 0 : guard_; }
    Fence fence() const { return fence_; }
    float& operator[](std::size_t i) { return body_[i]; }
    float operator[](std::size_t i) const { return body_[i]; }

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

    // The fences of both sides one after the other, for checks that run once
    // per side: Start, then End.
    static constexpr Fence kBothFences[] = {Fence::Start, Fence::End};
    static const char* nameOf(Fence fence);

    // A name for the buffer in fault reports (e.g. the pin's), cut to
    // kLabelLength - 1 characters.
    void setLabel(const char* label);

    // Which fenced buffer, if any, owns the fence page holding `address`:
    // for a signal handler that tells a stray access from any other fault.
    // Reads a fixed process-wide table only (no allocation, no lock), so it
    // may be called from a signal handler.
    static constexpr std::size_t kLabelLength = 48;
    struct FenceHit {
        Fence fence = Fence::None;
        std::ptrdiff_t sample = 0;  // from sample 0: negative before, >= size after
        std::size_t size = 0;
        char label[kLabelLength] = {};
    };
    static bool fenceHit(const void* address, FenceHit& hit) noexcept;

private:
    void release() noexcept;
    void enrol() noexcept;
    void leave() noexcept;

    std::size_t size_;
    std::size_t guard_;
    Fence fence_;
    void* region_ = nullptr;  // the whole mapping, fence pages included
    std::size_t regionBytes_ = 0;
    float* first_ = nullptr;  // first sample of the front guard (or sample 0)
    float* body_ = nullptr;   // sample 0
};
