#include "engine/tracking/call_tracker.h"

#ifndef _WIN32
#include <sys/mman.h>
#endif

#include <chrono>
#include <cstring>
#include <new>

namespace {

TrackedCall* shared = nullptr;
// The name last copied into the record by name(), so that a call named the
// same as the one before (every process call of a bench run) copies
// nothing; null once enter() or reset() wrote the field.
const char* lastNamed = nullptr;

int64_t nowNs() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

}  // namespace

void CallTracker::prepare() {
    if (shared != nullptr) return;
#ifdef _WIN32
    // In a bridge process the record stays in the process: the bridge's own
    // watchdog and crash report read it (there is no parent to share with).
    static TrackedCall local;
    shared = &local;
#else
    void* page = mmap(nullptr, sizeof(TrackedCall), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    if (page == MAP_FAILED) return;  // calls go untracked; crashes are still caught
    shared = new (page) TrackedCall();
#endif
}

TrackedCall* CallTracker::record() { return shared; }

void CallTracker::enter(const char* what, int64_t first, int64_t second) {
    if (shared == nullptr) return;
    lastNamed = nullptr;
    std::strncpy(shared->what, what, sizeof shared->what - 1);
    shared->what[sizeof shared->what - 1] = '\0';
    shared->first = first;
    shared->second = second;
    shared->startedNs.store(nowNs(), std::memory_order_relaxed);
    shared->active.store(TrackedCall::kInTimedCall, std::memory_order_relaxed);
    shared->serial.fetch_add(1, std::memory_order_release);
}

void CallTracker::name(const char* what, int64_t first, int64_t second) {
    if (shared == nullptr) return;
    if (what != lastNamed) {
        std::strncpy(shared->what, what, sizeof shared->what - 1);
        shared->what[sizeof shared->what - 1] = '\0';
        lastNamed = what;
    }
    shared->first = first;
    shared->second = second;
    shared->active.store(TrackedCall::kInNamedCall, std::memory_order_relaxed);
    // One writer: a plain increment, no locked instruction on the path
    // bench times.
    shared->serial.store(shared->serial.load(std::memory_order_relaxed) + 1, std::memory_order_release);
}

void CallTracker::leave() {
    if (shared != nullptr) shared->active.store(TrackedCall::kBetweenCalls, std::memory_order_release);
}

void CallTracker::reset() {
    if (shared == nullptr) return;
    lastNamed = nullptr;
    shared->what[0] = '\0';
    shared->first = shared->second = -1;
    shared->active.store(TrackedCall::kBetweenCalls);
    shared->serial.store(0);
}

std::string CallTracker::describeLast() {
    if (shared == nullptr || shared->serial.load(std::memory_order_acquire) == 0) return "";
    std::string text(shared->what, strnlen(shared->what, sizeof shared->what));
    if (shared->first >= 0 && shared->second >= 0)
        text += " (samples " + std::to_string(shared->first) + " to " + std::to_string(shared->second) + ")";
    else if (shared->first >= 0)
        text += " (" + std::to_string(shared->first) + ")";
    return text;
}

double CallTracker::secondsInCall() {
    if (shared == nullptr || shared->active.load(std::memory_order_acquire) != TrackedCall::kInTimedCall) return -1.0;
    return static_cast<double>(nowNs() - shared->startedNs.load(std::memory_order_relaxed)) * 1e-9;
}
