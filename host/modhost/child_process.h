// Running a piece of work in a child process (fork) with a time limit, so
// that a plug-in that crashes or hangs there cannot take modhost with it.
// The child sends its answer through a pipe; the parent reads it while it
// waits, so an answer of any size cannot block the child.
#pragma once

#include <functional>
#include <string>

struct ChildOutcome {
    bool finished = false;  // the child exited with status 0
    bool timedOut = false;  // killed at the time limit
    int signal = 0;         // the signal it died of, or 0
    int exitStatus = -1;
    std::string output;  // everything it wrote to the pipe

    // "died of signal 11 (Segmentation fault)", "still running after 60 s",
    // "ended with exit status 3"; empty when finished.
    std::string problem(double timeLimit) const;
};

// `work` runs in the child with the pipe's write end, which it writes its
// answer to; the child then exits with status 0 (an exception: status 70,
// its message written first).
ChildOutcome runInChild(const std::function<void(int fd)>& work, double timeLimit);

// A time limit for messages: "10", "0.5".
std::string shownSeconds(double seconds);

// Writes all of `text` to `fd`, retrying on interruptions.
void writeAllTo(int fd, const std::string& text);
