#include "engine/tracking/call_watch.h"

#include <atomic>
#include <chrono>

#include "engine/tracking/call_tracker.h"

namespace {

int64_t nowNs() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

}  // namespace

bool CallWatch::overLimit() {
    if (limit_ <= 0.0) return false;
    if (CallTracker::secondsInCall() >= limit_) return true;
    const TrackedCall* record = CallTracker::record();
    if (record == nullptr) return false;
    const uint64_t serial = record->serial.load(std::memory_order_acquire);
    const bool named = record->active.load(std::memory_order_relaxed) == TrackedCall::kInNamedCall;
    const int64_t now = nowNs();
    if (!named || !watching_ || serial != seenSerial_) {
        // Between calls, in a timed one, or a call named since the last
        // poll: the stillness starts over.
        watching_ = named;
        seenSerial_ = serial;
        stillSinceNs_ = now;
        return false;
    }
    return static_cast<double>(now - stillSinceNs_) * 1e-9 >= limit_;
}
