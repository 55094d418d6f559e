#include "guarded_buffer.h"

#include <cstring>

GuardedBuffer::GuardedBuffer(std::size_t size, std::size_t guard)
    : size_(size), guard_(guard), samples_(guard + size + guard) {
    reset();
}

void GuardedBuffer::reset() {
    // Bit copies only: the sentinel never passes through a float register.
    for (float& sample : samples_) std::memcpy(&sample, &kSentinelBits, sizeof sample);
}

void GuardedBuffer::fill(float value) {
    for (std::size_t i = 0; i < size_; ++i) samples_[guard_ + i] = value;
}

bool GuardedBuffer::isSentinel(std::ptrdiff_t i) const {
    const std::ptrdiff_t at = i + static_cast<std::ptrdiff_t>(guard_);
    if (at < 0 || static_cast<std::size_t>(at) >= samples_.size()) return false;
    uint32_t bits;
    std::memcpy(&bits, &samples_[static_cast<std::size_t>(at)], sizeof bits);
    return bits == kSentinelBits;
}

bool GuardedBuffer::guardsIntact() const {
    const auto guard = static_cast<std::ptrdiff_t>(guard_);
    const auto size = static_cast<std::ptrdiff_t>(size_);
    for (std::ptrdiff_t i = -guard; i < 0; ++i)
        if (!isSentinel(i)) return false;
    for (std::ptrdiff_t i = size; i < size + guard; ++i)
        if (!isSentinel(i)) return false;
    return true;
}

std::optional<std::ptrdiff_t> GuardedBuffer::firstTouchedOutside(std::ptrdiff_t start, std::ptrdiff_t count) const {
    const auto guard = static_cast<std::ptrdiff_t>(guard_);
    const auto size = static_cast<std::ptrdiff_t>(size_);
    for (std::ptrdiff_t i = -guard; i < size + guard; ++i) {
        if (i >= start && i < start + count) continue;
        if (!isSentinel(i)) return i;
    }
    return std::nullopt;
}

bool GuardedBuffer::allWritten(std::ptrdiff_t start, std::ptrdiff_t count) const {
    if (start < 0 || count < 0 || start + count > static_cast<std::ptrdiff_t>(size_)) return false;
    for (std::ptrdiff_t i = start; i < start + count; ++i)
        if (isSentinel(i)) return false;
    return true;
}
