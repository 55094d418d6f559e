#include "sandbox/child_process.h"

#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <exception>
#include <sstream>

#include "engine/tracking/call_tracker.h"
#include "engine/tracking/call_watch.h"

namespace {

using Clock = std::chrono::steady_clock;

// The children running now (runInChild's one, startChild's workers), for
// the stop handler: fixed slots, 0 for none.
constexpr int kMostChildren = 64;
volatile sig_atomic_t runningChildren[kMostChildren] = {};

void enrol(pid_t child) {
    for (volatile sig_atomic_t& slot : runningChildren)
        if (slot == 0) {
            slot = child;
            return;
        }
}

void leave(pid_t child) {
    for (volatile sig_atomic_t& slot : runningChildren)
        if (slot == child) slot = 0;
}
// Read by the signal handler: a fixed buffer, written only between signals'
// reach (set before the child starts, cleared after it ended).
char stopRemoves[4096] = {};

// A stopping signal: the child goes first, then the parent as the signal
// asks (default action, re-raised).
void stopWithChild(int signal) {
    for (const volatile sig_atomic_t& slot : runningChildren) {
        const pid_t child = slot;
        if (child > 0) kill(child, SIGKILL);
    }
    if (stopRemoves[0] != '\0') unlink(stopRemoves);
    struct sigaction fallback {};
    fallback.sa_handler = SIG_DFL;
    sigemptyset(&fallback.sa_mask);
    sigaction(signal, &fallback, nullptr);
    raise(signal);
}

constexpr int kStoppingSignals[] = {SIGTERM, SIGINT, SIGHUP, SIGQUIT};

void installStopHandlers() {
    static bool installed = false;
    if (installed) return;
    installed = true;
    for (const int signal : kStoppingSignals) {
        struct sigaction current {};
        sigaction(signal, nullptr, &current);
        if (current.sa_handler == SIG_IGN) continue;  // e.g. started under nohup: keep it so
        struct sigaction action {};
        action.sa_handler = stopWithChild;
        sigemptyset(&action.sa_mask);
        sigaction(signal, &action, nullptr);
    }
}

// The child's end of its reply pipe, while it works.
int replyFd = -1;

// What every child does first.
void becomeChild(pid_t parent) {
    // Rationale: without this a child whose parent was killed keeps running
    // (a hanging plug-in at full CPU, nobody to read its result).
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (getppid() != parent) _exit(127);  // the parent died before the request took hold
    for (volatile sig_atomic_t& slot : runningChildren) slot = 0;
    for (const int signal : kStoppingSignals) {
        struct sigaction current {};
        sigaction(signal, nullptr, &current);
        if (current.sa_handler == stopWithChild) {
            current.sa_handler = SIG_DFL;
            sigaction(signal, &current, nullptr);
        }
    }
    // A crashing plug-in needs no core file.
    struct rlimit noCore {};
    setrlimit(RLIMIT_CORE, &noCore);
}

}  // namespace

void writeAllTo(int fd, const std::string& text) {
    std::size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        done += static_cast<std::size_t>(n);
    }
}

std::string shownSeconds(double seconds) {
    std::ostringstream text;
    text << seconds;
    return text.str();
}

void removeOnStop(const std::string& path) {
    installStopHandlers();
    stopRemoves[0] = '\0';
    if (path.size() < sizeof stopRemoves) std::memcpy(stopRemoves, path.c_str(), path.size() + 1);
}

std::string signalText(int signal) {
    const char* name = strsignal(signal);
    return "signal " + std::to_string(signal) + (name != nullptr ? std::string(" (") + name + ")" : std::string());
}

std::string crashText(const ChildEnd& end) { return end.exception.empty() ? signalText(end.signal) : end.exception; }

ChildEnd runInChild(const std::function<std::string()>& work, const ChildLimits& limits, const ChildOutput& output) {
    ChildEnd end;
    const auto start = Clock::now();
    CallTracker::prepare();
    CallTracker::reset();

    StartedChild child = startChild([&](int fd) {
        replyFd = fd;
        writeAllTo(fd, work());
    });
    if (child.pid < 0) {
        end.problem = child.problem;
        return end;
    }

    bool killed = false;
    bool got = false;  // anything arrived
    CallWatch calls(limits.perCall);
    while (true) {
        const double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
        if (limits.total > 0.0 && elapsed >= limits.total) {
            end.how = ChildEnd::How::TimedOut;
            killed = true;
            break;
        }
        if (calls.overLimit()) {
            end.how = ChildEnd::How::CallTimedOut;
            killed = true;
            break;
        }
        // Wake often enough to notice a call running past its limit.
        double wait = 0.1;
        if (limits.total > 0.0) wait = std::min(wait, limits.total - elapsed);
        pollfd waitFor{child.fd, POLLIN, 0};
        const int ready = poll(&waitFor, 1, std::max(1, static_cast<int>(wait * 1000.0)));
        if (ready < 0 && errno == EINTR) continue;
        if (ready <= 0) continue;
        char buffer[4096];
        const ssize_t n = read(child.fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;  // the child closed its end: it replied or ended
        if (output)
            output(buffer, static_cast<std::size_t>(n));
        else
            end.reply.append(buffer, static_cast<std::size_t>(n));
        got = true;
    }
    if (killed) kill(child.pid, SIGKILL);
    const int status = reapChild(child);
    end.seconds = std::chrono::duration<double>(Clock::now() - start).count();
    end.call = CallTracker::describeLast();
    if (killed) return end;
    if (WIFSIGNALED(status)) {
        end.how = ChildEnd::How::Signalled;
        end.signal = WTERMSIG(status);
        return end;
    }
    end.exitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    // The reply is whole only when the child came through to its _exit(0):
    // a plug-in that calls exit() itself must not pass for a reply.
    end.how = end.exitStatus == 0 && got ? ChildEnd::How::Reported : ChildEnd::How::Exited;
    return end;
}

int childReplyFd() { return replyFd; }

ChildEnd runStreamingInChild(const std::function<void(int fd)>& work, const ChildLimits& limits,
                             const ChildOutput& output) {
    ChildEnd end = runInChild(
        [&] {
            const int fd = childReplyFd();
            try {
                work(fd);
            } catch (const std::exception& e) {
                writeAllTo(fd, e.what());
                close(fd);
                std::fflush(stdout);
                std::fflush(stderr);
                _exit(kWorkThrew);
            }
            return std::string();
        },
        limits, output);
    // The work streamed its reply; an empty one is whole as well.
    if (end.how == ChildEnd::How::Exited && end.exitStatus == 0) end.how = ChildEnd::How::Reported;
    return end;
}

std::string endProblem(const ChildEnd& end, double limit) {
    switch (end.how) {
    case ChildEnd::How::Reported: return {};
    case ChildEnd::How::TimedOut:
    case ChildEnd::How::CallTimedOut: return "still running after " + shownSeconds(limit) + " s (killed)";
    case ChildEnd::How::Signalled: return "died of " + crashText(end);
    case ChildEnd::How::Exited: return "ended with exit status " + std::to_string(end.exitStatus);
    case ChildEnd::How::NotStarted: return end.problem;
    }
    return end.problem;
}

StartedChild startChild(const std::function<void(int fd)>& work) {
    StartedChild started;
    installStopHandlers();
    int pipeFds[2];
    if (pipe(pipeFds) != 0) {
        started.problem = std::string("could not create a pipe: ") + std::strerror(errno);
        return started;
    }
    std::fflush(stdout);
    std::fflush(stderr);
    const pid_t parent = getpid();
    const pid_t child = fork();
    if (child < 0) {
        close(pipeFds[0]);
        close(pipeFds[1]);
        started.problem = std::string("could not fork: ") + std::strerror(errno);
        return started;
    }
    if (child == 0) {
        close(pipeFds[0]);
        becomeChild(parent);
        work(pipeFds[1]);
        close(pipeFds[1]);
        std::fflush(stdout);
        std::fflush(stderr);
        _exit(0);
    }
    enrol(child);
    close(pipeFds[1]);
    started.pid = child;
    started.fd = pipeFds[0];
    return started;
}

int reapChild(StartedChild& child) {
    if (child.fd >= 0) close(child.fd);
    child.fd = -1;
    int status = 0;
    while (waitpid(child.pid, &status, 0) < 0 && errno == EINTR) {}
    leave(child.pid);
    child.pid = -1;
    return status;
}
