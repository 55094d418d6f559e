#include "modhost/validate/check_runner.h"

#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <sstream>

#include "sandbox/wine_bridge.h"
#include "engine/checks/call_trace.h"
#include "engine/checks/check_reply.h"
#include "engine/checks/check_rig.h"
#include "guarded_buffer.h"
#include "sandbox/child_process.h"

namespace {

// Beyond a check's own limit, which the bridge keeps itself from the start
// of the check: time for Wine to start the bridge and for the bridge to
// load the plug-in. Only a bridge that stops answering runs into it.
constexpr double kBridgeStartAllowance = 20.0;

void writeAll(int fd, const char* text, std::size_t size) {
    std::size_t done = 0;
    while (done < size) {
        const ssize_t n = write(fd, text + done, size - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        done += static_cast<std::size_t>(n);
    }
}

// A fault in a fence page of a stream buffer is the plug-in reaching outside
// the buffers it was given: reported as a crash of its own, with the sample
// and the call, and the process ends. Any other fault takes its course and
// the parent reports the signal.
void onFault(int signal, siginfo_t* info, void* context) {
    GuardedBuffer::FenceHit hit;
    const int reportFd = childReplyFd();
    if (reportFd < 0 || info == nullptr || !GuardedBuffer::fenceHit(info->si_addr, hit)) {
        ::signal(signal, SIG_DFL);
        raise(signal);
        return;
    }
    bool write = false;
#if defined(__x86_64__) || defined(__i386__)
    // The page-fault error code: bit 1 is set for a write.
    write = (static_cast<ucontext_t*>(context)->uc_mcontext.gregs[REG_ERR] & 2) != 0;
#else
    (void)context;
#endif
    char reply[1024];
    const std::size_t length = fenceFaultReply(hit, write, CheckRig::lastCall(), reply, sizeof reply);
    writeAll(reportFd, reply, length);
    _exit(0);
}

void catchFenceFaults() {
    struct sigaction action {};
    action.sa_sigaction = &onFault;
    action.sa_flags = SA_SIGINFO | SA_RESETHAND;
    sigemptyset(&action.sa_mask);
    sigaction(SIGSEGV, &action, nullptr);
    sigaction(SIGBUS, &action, nullptr);
}

std::string runChild(const CheckDefinition& check, const std::string& path, PluginKind kind, uint64_t seed,
                     int traceFd) {
    if (traceFd >= 0) startCallTrace(traceFd);
    catchFenceFaults();
    return runCheckForReply(check, path, kind, seed);
}

// A check on a Windows plug-in, in a bridge of its own: the reply it sends
// is the forked child's. Under --trace the bridge writes the trace lines
// ({"n": ...}) to the same stream before the reply; they go on to
// `traceFd`, crash or not.
ChildEnd runInOwnBridge(const BridgeSetup& bridge, const CheckDefinition& check, PluginKind kind, uint64_t seed,
                        double limit, int traceFd) {
    ChildLimits limits;
    limits.total = limit + kBridgeStartAllowance;
    const nlohmann::json arguments = {{"check", check.name},
                                      {"kind", kind == PluginKind::Module ? "module" : "legacy"},
                                      {"seed", seed},
                                      {"timeLimit", limit},
                                      {"trace", traceFd >= 0}};
    if (traceFd < 0) return runInBridge(bridge, "check", arguments, limits);
    std::string received;
    ChildEnd end = runInBridge(bridge, "check", arguments, limits,
                               [&](const char* data, std::size_t size) { received.append(data, size); });
    std::size_t from = 0;
    while (from < received.size()) {
        const std::size_t newline = received.find('\n', from);
        const std::size_t to = newline == std::string::npos ? received.size() : newline + 1;
        if (received.compare(from, 5, "{\"n\":") == 0)
            writeAll(traceFd, received.data() + from, to - from);
        else
            end.reply.append(received, from, to - from);
        from = to;
    }
    return end;
}

}  // namespace

CheckOutcome runIsolated(const CheckDefinition& check, const std::string& path, PluginKind kind, uint64_t runSeed,
                         double timeLimit, int traceFd, const BridgeSetup* bridge, bool* timedOut) {
    CheckOutcome outcome;
    outcome.name = check.name;
    outcome.seed = runSeed;
    const uint64_t seed = checkSeed(runSeed, check.name);
    const double limit = timeLimit > 0.0 ? timeLimit : check.timeLimit;
    ChildEnd end;
    if (bridge != nullptr) {
        end = runInOwnBridge(*bridge, check, kind, seed, limit, traceFd);
        // Status 0 without a reply: the plug-in ended the bridge itself.
        if (end.how == ChildEnd::How::Reported && end.reply.empty()) end.how = ChildEnd::How::Exited;
    } else {
        ChildLimits limits;
        limits.total = limit;
        end = runInChild([&] { return runChild(check, path, kind, seed, traceFd); }, limits);
    }
    outcome.seconds = end.seconds;
    if (timedOut != nullptr) *timedOut = end.how == ChildEnd::How::TimedOut || end.how == ChildEnd::How::CallTimedOut;

    switch (end.how) {
    case ChildEnd::How::NotStarted:
        outcome.status = CheckStatus::Crashed;
        outcome.seen = end.problem;
        return outcome;
    case ChildEnd::How::TimedOut:
    case ChildEnd::How::CallTimedOut: {
        std::ostringstream seconds;
        seconds << limit;
        outcome.status = CheckStatus::Failed;
        outcome.expected = "the check to finish within " + seconds.str() + " s";
        outcome.seen = "still running at the time limit (hang or endless loop); killed";
        return outcome;
    }
    case ChildEnd::How::Signalled:
        outcome.status = CheckStatus::Crashed;
        outcome.expected = "no crash";
        outcome.seen = "the plug-in's process died of " + crashText(end);
        return outcome;
    case ChildEnd::How::Exited:
        outcome.status = CheckStatus::Crashed;
        outcome.expected = "no crash";
        outcome.seen =
            "the check's process ended with exit status " + std::to_string(end.exitStatus) + " before reporting";
        return outcome;
    case ChildEnd::How::Reported: break;
    }
    const std::optional<CheckOutcome> reported = outcomeFromReply(end.reply);
    if (!reported) {
        outcome.status = CheckStatus::Crashed;
        outcome.expected = "no crash";
        outcome.seen = "the check's process sent no readable report";
        return outcome;
    }
    outcome.status = reported->status;
    outcome.expected = reported->expected;
    outcome.seen = reported->seen;
    outcome.detail = reported->detail;
    outcome.moreFailures = reported->moreFailures;
    return outcome;
}
