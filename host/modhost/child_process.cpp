#include "child_process.h"

#include <poll.h>
#include <sys/prctl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <exception>
#include <sstream>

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

std::string ChildOutcome::problem(double timeLimit) const {
    if (finished) return {};
    if (timedOut) return "still running after " + shownSeconds(timeLimit) + " s (killed)";
    if (signal != 0) {
        const char* name = strsignal(signal);
        return "died of signal " + std::to_string(signal) + (name != nullptr ? std::string(" (") + name + ")" : "");
    }
    return "ended with exit status " + std::to_string(exitStatus);
}

ChildOutcome runInChild(const std::function<void(int fd)>& work, double timeLimit) {
    using Clock = std::chrono::steady_clock;
    ChildOutcome outcome;
    int fds[2];
    if (pipe(fds) != 0) {
        outcome.output = std::string("could not create a pipe: ") + std::strerror(errno);
        return outcome;
    }
    std::fflush(stdout);
    std::fflush(stderr);
    const pid_t child = fork();
    if (child < 0) {
        close(fds[0]);
        close(fds[1]);
        outcome.output = std::string("could not fork: ") + std::strerror(errno);
        return outcome;
    }
    if (child == 0) {
        close(fds[0]);
        prctl(PR_SET_PDEATHSIG, SIGKILL);  // ends with modhost, whatever ends it
        if (getppid() == 1) _exit(70);     // the parent is already gone
        struct rlimit noCore {};
        setrlimit(RLIMIT_CORE, &noCore);
        int status = 0;
        try {
            work(fds[1]);
        } catch (const std::exception& e) {
            writeAllTo(fds[1], e.what());
            status = 70;
        }
        close(fds[1]);
        _exit(status);
    }
    close(fds[1]);
    const auto deadline = Clock::now() + std::chrono::duration<double>(timeLimit);
    while (true) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0) {
            outcome.timedOut = true;
            break;
        }
        pollfd waitFor{fds[0], POLLIN, 0};
        const int ready = poll(&waitFor, 1, static_cast<int>(left));
        if (ready <= 0) continue;
        char buffer[65536];
        const ssize_t n = read(fds[0], buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        outcome.output.append(buffer, static_cast<std::size_t>(n));
    }
    close(fds[0]);
    if (outcome.timedOut) kill(child, SIGKILL);
    int status = 0;
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {}
    if (WIFSIGNALED(status) && !outcome.timedOut) outcome.signal = WTERMSIG(status);
    if (WIFEXITED(status)) outcome.exitStatus = WEXITSTATUS(status);
    outcome.finished = !outcome.timedOut && WIFEXITED(status) && WEXITSTATUS(status) == 0;
    return outcome;
}
