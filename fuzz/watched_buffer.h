// WatchedBuffer: a host sample buffer that catches every write a plug-in
// was not entitled to make during one call.
//
// The samples sit in a GuardedBuffer, between guard zones that hold the
// sentinel and must never change, or against a fence of inaccessible pages
// on one side, where a stray read or write faults at once. Before a call the harness takes a
// snapshot of every bit (guards and body) and names the stretches the
// plug-in may write; after the call any other bit that changed is a finding
// and ends the run with abort(), which libFuzzer reports as a crash and
// keeps the input. Bits are compared, never float values, so a NaN in the
// buffer compares as what it is.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "finding.h"
#include "fuzz_input.h"
#include "guarded_buffer.h"

class WatchedBuffer {
public:
    WatchedBuffer(std::size_t size, std::size_t guard, GuardedBuffer::Fence fence = GuardedBuffer::Fence::None)
        : buffer_(size, guard, fence),
          saved_(buffer_.frontGuard() + size + buffer_.backGuard()),
          changed_(saved_.size()) {}

    float* data() { return buffer_.data(); }
    std::size_t size() const { return buffer_.size(); }

    // The body from the fuzzer's bytes: one value throughout, a value per
    // sample, or the sentinel (as a host's untouched buffer).
    void fill(FuzzInput& input) {
        switch (input.choice(3)) {
        case 0: buffer_.fill(input.anyFloat()); break;
        case 1:
            for (std::size_t i = 0; i < size(); ++i) buffer_[i] = input.anyFloat();
            break;
        default: buffer_.reset(); break;
        }
    }

    // Remembers every bit and forgets the permissions of the last call.
    void snapshot() {
        std::memcpy(saved_.data(), storage(), saved_.size() * sizeof(uint32_t));
        permitted_ = 0;
    }

    // The plug-in may write samples [begin, end) of the body in this call;
    // never the guards. A call with a negative start may write nothing.
    void permit(std::ptrdiff_t begin, std::ptrdiff_t end) {
        if (begin < 0) return;
        if (end > static_cast<std::ptrdiff_t>(size())) end = static_cast<std::ptrdiff_t>(size());
        if (begin >= end || permitted_ == kMaxStretches) return;
        stretches_[permitted_++] = Stretch{begin, end};
    }

    // Aborts, naming the first offending sample, when a bit changed outside
    // the permitted stretches. Returns the number of permitted samples that
    // changed; changedAt tells which.
    std::size_t check(const char* what, int32_t start, int32_t count) {
        std::size_t written = 0;
        const auto guard = static_cast<std::ptrdiff_t>(buffer_.frontGuard());
        for (std::size_t at = 0; at < saved_.size(); ++at) {
            uint32_t now;
            std::memcpy(&now, storage() + at, sizeof now);
            changed_[at] = now != saved_[at] ? 1 : 0;
            if (!changed_[at]) continue;
            const std::ptrdiff_t sample = static_cast<std::ptrdiff_t>(at) - guard;
            if (!permitted(sample)) {
                finding(
                    "%s (start %d, count %d) wrote sample %td of a %zu-sample host buffer (%s), "
                    "bits %08x -> %08x",
                    what, start, count, sample, size(),
                    sample < 0 || sample >= static_cast<std::ptrdiff_t>(size()) ? "guard zone" : "not its stretch",
                    saved_[at], now);
            }
            ++written;
        }
        return written;
    }

    // After check: whether body sample i changed in the call.
    bool changedAt(std::size_t i) const { return changed_[i + buffer_.frontGuard()] != 0; }
    float operator[](std::size_t i) const { return buffer_[i]; }

private:
    struct Stretch {
        std::ptrdiff_t begin;
        std::ptrdiff_t end;
    };
    static constexpr int kMaxStretches = 4;

    bool permitted(std::ptrdiff_t sample) const {
        for (int i = 0; i < permitted_; ++i)
            if (sample >= stretches_[i].begin && sample < stretches_[i].end) return true;
        return false;
    }
    const float* storage() const { return buffer_.data() - buffer_.frontGuard(); }

    GuardedBuffer buffer_;
    std::vector<uint32_t> saved_;
    std::vector<uint8_t> changed_;
    Stretch stretches_[kMaxStretches]{};
    int permitted_ = 0;
};
