// Runs a piece of work in a child process of its own (fork), so that a
// plug-in that crashes, hangs or ends the process costs the work its result
// and never modhost itself.
//
// The child ends with its parent whatever ends the parent: it asks the
// kernel for SIGKILL when the parent dies (even of SIGKILL), and a parent
// stopped by SIGTERM, SIGINT, SIGHUP or SIGQUIT kills the running child
// before it goes. So stopping modhost never leaves a check or a render
// running behind it.
#pragma once

#include <functional>
#include <string>

struct ChildLimits {
    double total = 0.0;    // seconds the whole child may run; 0: no limit
    double perCall = 0.0;  // seconds one tracked call (CallTracker) may run; 0: no limit
};

struct ChildEnd {
    enum class How {
        Reported,      // the work returned and its reply arrived
        Signalled,     // the child died of `signal`
        Exited,        // the child ended (exit status `exitStatus`) without a reply
        TimedOut,      // the total limit passed; the child was killed
        CallTimedOut,  // one call ran past the per-call limit; killed
        NotStarted,    // no pipe or no fork: `problem`
    };
    How how = How::NotStarted;
    std::string reply;
    int signal = 0;
    int exitStatus = 0;
    std::string call;  // the tracked call underway at the end, "" if none
    double seconds = 0.0;
    std::string problem;
};

// `work` runs in the child; what it returns is the reply. The child never
// returns into the caller: it leaves with _exit once the reply is sent.
ChildEnd runInChild(const std::function<std::string()>& work, const ChildLimits& limits);

// Inside `work`: the pipe its reply goes to, for a fault handler that must
// reply in place of a work that cannot return; -1 outside a child.
int childReplyFd();

// A file the parent removes when a stopping signal ends it (the temporary
// file of an output not yet complete); "" for none. One at a time.
void removeOnStop(const std::string& path);

// "signal 11 (Segmentation fault)".
std::string signalText(int signal);
