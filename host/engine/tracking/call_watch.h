// CallWatch: whether the call a process is in has run past the time limit,
// for whoever watches the CallTracker's record (modhost over a forked
// child, the bridge's own watchdog thread).
//
// A timed call carries the clock time it was entered. A named call
// (CallTiming::Untimed, bench's) carries none, so that the figures hold no
// clock read but their own: it counts as hung when the process has stayed
// inside it, with no further call named, for the limit's seconds. The
// watcher's clock, read as it polls, measures that.
#pragma once

#include <cstdint>

class CallWatch {
public:
    // `limit` seconds; 0 or less: no limit.
    explicit CallWatch(double limit) : limit_(limit) {}

    // Call every few milliseconds while the process runs.
    bool overLimit();

private:
    double limit_;
    uint64_t seenSerial_ = 0;   // the record's serial at the last poll
    int64_t stillSinceNs_ = 0;  // when the serial was last seen to move
    bool watching_ = false;     // inside a named call at the last poll
};
