#include "child_process.h"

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

#include "call_tracker.h"

namespace {

using Clock = std::chrono::steady_clock;

volatile sig_atomic_t runningChild = 0;
// Read by the signal handler: a fixed buffer, written only between signals'
// reach (set before the child starts, cleared after it ended).
char stopRemoves[4096] = {};

// A stopping signal: the child goes first, then the parent as the signal
// asks (default action, re-raised).
void stopWithChild(int signal) {
    const pid_t child = runningChild;
    if (child > 0) kill(child, SIGKILL);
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

void writeAll(int fd, const std::string& text) {
    std::size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        done += static_cast<std::size_t>(n);
    }
}

// The child's end of its reply pipe, while it works.
int replyFd = -1;

[[noreturn]] void beChild(const std::function<std::string()>& work, pid_t parent, int fd) {
    // Rationale: without this a child whose parent was killed keeps running
    // (a hanging plug-in at full CPU, nobody to read its result).
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (getppid() != parent) _exit(127);  // the parent died before the request took hold
    runningChild = 0;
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
    replyFd = fd;
    const std::string reply = work();
    writeAll(fd, reply);
    close(fd);
    std::fflush(stdout);
    std::fflush(stderr);
    _exit(0);
}

}  // namespace

void removeOnStop(const std::string& path) {
    installStopHandlers();
    stopRemoves[0] = '\0';
    if (path.size() < sizeof stopRemoves) std::memcpy(stopRemoves, path.c_str(), path.size() + 1);
}

std::string signalText(int signal) {
    const char* name = strsignal(signal);
    return "signal " + std::to_string(signal) + (name != nullptr ? std::string(" (") + name + ")" : std::string());
}

ChildEnd runInChild(const std::function<std::string()>& work, const ChildLimits& limits) {
    ChildEnd end;
    const auto start = Clock::now();
    CallTracker::prepare();
    CallTracker::reset();
    installStopHandlers();

    int pipeFds[2];
    if (pipe(pipeFds) != 0) {
        end.problem = std::string("could not create a pipe: ") + std::strerror(errno);
        return end;
    }
    std::fflush(stdout);
    std::fflush(stderr);
    const pid_t parent = getpid();
    const pid_t child = fork();
    if (child < 0) {
        close(pipeFds[0]);
        close(pipeFds[1]);
        end.problem = std::string("could not fork: ") + std::strerror(errno);
        return end;
    }
    if (child == 0) {
        close(pipeFds[0]);
        beChild(work, parent, pipeFds[1]);
    }
    runningChild = child;
    close(pipeFds[1]);

    bool killed = false;
    while (true) {
        const double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
        if (limits.total > 0.0 && elapsed >= limits.total) {
            end.how = ChildEnd::How::TimedOut;
            killed = true;
            break;
        }
        if (limits.perCall > 0.0 && CallTracker::secondsInCall() >= limits.perCall) {
            end.how = ChildEnd::How::CallTimedOut;
            killed = true;
            break;
        }
        // Wake often enough to notice a call running past its limit.
        double wait = 0.1;
        if (limits.total > 0.0) wait = std::min(wait, limits.total - elapsed);
        pollfd waitFor{pipeFds[0], POLLIN, 0};
        const int ready = poll(&waitFor, 1, std::max(1, static_cast<int>(wait * 1000.0)));
        if (ready < 0 && errno == EINTR) continue;
        if (ready <= 0) continue;
        char buffer[4096];
        const ssize_t n = read(pipeFds[0], buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;  // the child closed its end: it replied or ended
        end.reply.append(buffer, static_cast<std::size_t>(n));
    }
    close(pipeFds[0]);
    if (killed) kill(child, SIGKILL);
    int status = 0;
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {}
    runningChild = 0;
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
    end.how = end.exitStatus == 0 && !end.reply.empty() ? ChildEnd::How::Reported : ChildEnd::How::Exited;
    return end;
}

int childReplyFd() { return replyFd; }
