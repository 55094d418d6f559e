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

#include <sys/types.h>

#include <cstddef>
#include <functional>
#include <string>

struct ChildLimits {
    double total = 0.0;    // seconds the whole child may run; 0: no limit
    double perCall = 0.0;  // seconds one tracked call (CallTracker, CallWatch) may run; 0: no limit
    // For a job in the bridge (sandbox/job_site.h): whether `total` holds
    // the bridge's start-up under Wine too, as a fuzz case's limit does;
    // otherwise the bridge gets that time on top.
    bool totalHoldsStartUp = false;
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
    std::string exception;  // a Windows plug-in's crash (Signalled): "access violation ...", else ""
    std::string call;       // the tracked call underway at the end, "" if none
    double seconds = 0.0;
    std::string problem;
};

// What arrives from the child as it arrives, for a reply too long to keep
// whole (a render's samples): given, ChildEnd::reply stays empty.
using ChildOutput = std::function<void(const char* data, std::size_t size)>;

// `work` runs in the child; what it returns is the reply. The child never
// returns into the caller: it leaves with _exit once the reply is sent.
ChildEnd runInChild(const std::function<std::string()>& work, const ChildLimits& limits,
                    const ChildOutput& output = {});

// For work that streams how far it came to the pipe (`fd`), so that a crash
// or a hang leaves the step it happened in: the child ends with status 0
// when `work` returns, or with kWorkThrew, the exception's message written
// last, when it throws. `reply` holds everything written; How::Reported
// means the child ended with status 0.
constexpr int kWorkThrew = 70;
ChildEnd runStreamingInChild(const std::function<void(int fd)>& work, const ChildLimits& limits,
                             const ChildOutput& output = {});

// "still running after 2 s (killed)", "died of signal 11 (Segmentation
// fault)", "ended with exit status 3", the problem of NotStarted; "" for
// Reported. `limit`: the total limit the child ran under.
std::string endProblem(const ChildEnd& end, double limit);

// A child that works on its own while the parent watches several (the
// fuzz command's workers): set up as runInChild's (it ends with its parent,
// a stopping signal of the parent kills it, it leaves no core file);
// `work` streams to `fd` and the child leaves with _exit(0) when it
// returns. pid -1 and `problem` when no pipe or no fork.
struct StartedChild {
    pid_t pid = -1;
    int fd = -1;  // the parent's read end
    std::string problem;
};
StartedChild startChild(const std::function<void(int fd)>& work);
// Waits for a started child (its pipe seen closed, or after killing it) and
// closes the read end; the wait status.
int reapChild(StartedChild& child);

// Writes all of `text` to `fd`, retrying on interruptions.
void writeAllTo(int fd, const std::string& text);

// A time limit for messages: "10", "0.5".
std::string shownSeconds(double seconds);

// Inside `work`: the pipe its reply goes to, for a fault handler that must
// reply in place of a work that cannot return; -1 outside a child.
int childReplyFd();

// A file the parent removes when a stopping signal ends it (the temporary
// file of an output not yet complete); "" for none. One at a time.
void removeOnStop(const std::string& path);

// "signal 11 (Segmentation fault)".
std::string signalText(int signal);

// How a Signalled child died: the Windows exception a bridge reported
// ("access violation reading address 0x00000010 (exception 0xc0000005)"),
// else signalText().
std::string crashText(const ChildEnd& end);
