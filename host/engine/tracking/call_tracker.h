// CallTracker: which call into the plug-in a child process is in, kept on a
// page shared with its parent.
//
// A plug-in that crashes or hangs takes its process with it; the parent
// then still reads here which call it was in ("process, samples 1024 to
// 1279") and how long that call has run, which gives the message and the
// per-call time limit (call_watch.h). Writing a record is a few stores:
// cheap enough for every process call.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

struct TrackedCall {
    // What `active` holds.
    static constexpr int32_t kBetweenCalls = 0;
    static constexpr int32_t kInTimedCall = 1;  // startedNs says since when
    static constexpr int32_t kInNamedCall = 2;  // no clock read: `serial` standing still says it runs on

    std::atomic<uint64_t> serial{0};    // counts every call entered
    std::atomic<int64_t> startedNs{0};  // steady-clock time a timed call was entered
    std::atomic<int32_t> active{0};     // kBetweenCalls, kInTimedCall or kInNamedCall
    char what[120] = {};                // e.g. "process"
    int64_t first = -1;                 // call-specific numbers (-1: none), e.g.
    int64_t second = -1;                // the first and the last sample
};

// Whether a tracked call is timed: a timed call reads the clock as it is
// entered (for the per-call time limit); an untimed one only names itself,
// for the work that measures the plug-in (bench), whose figures must hold
// no clock read but its own. The watcher times an untimed call by how long
// no further call was named (call_watch.h).
enum class CallTiming { Timed, Untimed };

class CallTracker {
public:
    // Maps the shared page; call in the parent before fork. Idempotent.
    static void prepare();
    // The shared record, or null when prepare() was not called.
    static TrackedCall* record();

    // In the child, around a call into the plug-in. `what` is copied.
    static void enter(const char* what, int64_t first = -1, int64_t second = -1);
    // As enter() for CallTiming::Untimed: names the call for a crash
    // report and counts it entered, reading no clock. `what`
    // MUST keep its text while the process runs (a string literal): a name
    // at the address named last is not copied again.
    static void name(const char* what, int64_t first = -1, int64_t second = -1);
    static void leave();
    // Back to "no call yet" (the parent, before each child).
    static void reset();

    // "process (samples 0 to 255)", or "" when no call was entered.
    static std::string describeLast();
    // Seconds the current timed call has run, or a negative number when
    // the child is between calls or in an untimed one.
    static double secondsInCall();
};

// Marks the call for the lifetime of the scope.
class TrackedScope {
public:
    explicit TrackedScope(const char* what, int64_t first = -1, int64_t second = -1,
                          CallTiming timing = CallTiming::Timed) {
        if (timing == CallTiming::Timed)
            CallTracker::enter(what, first, second);
        else
            CallTracker::name(what, first, second);
    }
    ~TrackedScope() { CallTracker::leave(); }
    TrackedScope(const TrackedScope&) = delete;
    TrackedScope& operator=(const TrackedScope&) = delete;
};
