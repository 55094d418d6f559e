#include "check_runner.h"

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <nlohmann/json.hpp>
#include <sstream>

#include "call_trace.h"
#include "check_rig.h"
#include "guarded_buffer.h"
#include "isolation/child_process.h"
#include "load_error.h"

namespace {

nlohmann::json toJson(const CheckOutcome& o) {
    return {{"status", static_cast<int>(o.status)},
            {"expected", o.expected},
            {"seen", o.seen},
            {"detail", o.detail},
            {"more", o.moreFailures}};
}

void writeAll(int fd, const char* text, std::size_t size) {
    std::size_t done = 0;
    while (done < size) {
        const ssize_t n = write(fd, text + done, size - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        done += static_cast<std::size_t>(n);
    }
}

// Appends `text` to `out` (of `size` bytes, `used` so far) with the
// characters JSON would need escaped left out: a pin name is the plug-in's.
void appendPlain(char* out, std::size_t size, std::size_t& used, const char* text) {
    for (; *text != '\0' && used + 1 < size; ++text)
        if (*text != '"' && *text != '\\' && static_cast<unsigned char>(*text) >= 0x20) out[used++] = *text;
    out[used] = '\0';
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
    const char* access = "read";
#if defined(__x86_64__) || defined(__i386__)
    // The page-fault error code: bit 1 is set for a write.
    if ((static_cast<ucontext_t*>(context)->uc_mcontext.gregs[REG_ERR] & 2) != 0) access = "write";
#else
    (void)context;
#endif
    // Built in fixed buffers: nothing that allocates runs in a signal handler.
    char seen[512];
    std::size_t used = 0;
    char part[160];
    std::snprintf(part, sizeof part, "%s outside the block: sample %td of ", access, hit.sample);
    appendPlain(seen, sizeof seen, used, part);
    appendPlain(seen, sizeof seen, used, hit.label[0] != '\0' ? hit.label : "a stream");
    std::snprintf(part, sizeof part, " (%zu samples, fenced at its %s) in ", hit.size,
                  hit.fence == GuardedBuffer::Fence::Start ? "start" : "end");
    appendPlain(seen, sizeof seen, used, part);
    appendPlain(seen, sizeof seen, used, CheckRig::lastCall());
    char reply[1024];
    const int length = std::snprintf(reply, sizeof reply,
                                     "{\"status\":%d,\"expected\":\"no read or write outside [start, start + count) "
                                     "of a stream buffer\",\"seen\":\"%s\",\"detail\":\"\",\"more\":0}",
                                     static_cast<int>(CheckStatus::Crashed), seen);
    if (length > 0) writeAll(reportFd, reply, static_cast<std::size_t>(std::min<int>(length, sizeof reply - 1)));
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
    CheckOutcome outcome;
    CheckContext context(path, kind, seed);
    try {
        check.run(context);
        outcome = context.finish();
    } catch (const LoadError& e) {
        // No instance to check: the structural checks (exports, block
        // words) report why; the others have nothing to look at, unless
        // they already found a fault before the instance was refused.
        outcome = context.finish();
        if (outcome.status != CheckStatus::Failed) {
            outcome.status = CheckStatus::Skipped;
            outcome.detail = std::string("no instance to check: ") + e.what();
        }
    } catch (const std::exception& e) {
        outcome.status = CheckStatus::Failed;
        outcome.expected = "the check to run to its end";
        outcome.seen = e.what();
    } catch (...) {
        outcome.status = CheckStatus::Failed;
        outcome.expected = "the check to run to its end";
        outcome.seen = "an unknown exception";
    }
    return toJson(outcome).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace

uint64_t checkSeed(uint64_t runSeed, const std::string& name) {
    uint64_t hash = 14695981039346656037ull;  // FNV-1a
    for (const unsigned char c : name) hash = (hash ^ c) * 1099511628211ull;
    return runSeed ^ hash;
}

CheckOutcome runIsolated(const CheckDefinition& check, const std::string& path, PluginKind kind, uint64_t runSeed,
                         double timeLimit, int traceFd) {
    CheckOutcome outcome;
    outcome.name = check.name;
    outcome.seed = runSeed;
    const uint64_t seed = checkSeed(runSeed, check.name);
    const double limit = timeLimit > 0.0 ? timeLimit : check.timeLimit;
    ChildLimits limits;
    limits.total = limit;
    const ChildEnd end = runInChild([&] { return runChild(check, path, kind, seed, traceFd); }, limits);
    outcome.seconds = end.seconds;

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
    const auto parsed = nlohmann::json::parse(end.reply, nullptr, false);
    if (parsed.is_discarded()) {
        outcome.status = CheckStatus::Crashed;
        outcome.expected = "no crash";
        outcome.seen = "the check's process sent no readable report";
        return outcome;
    }
    outcome.status = static_cast<CheckStatus>(parsed.value("status", 0));
    outcome.expected = parsed.value("expected", "");
    outcome.seen = parsed.value("seen", "");
    outcome.detail = parsed.value("detail", "");
    outcome.moreFailures = parsed.value("more", 0);
    return outcome;
}
