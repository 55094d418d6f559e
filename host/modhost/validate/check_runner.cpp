#include "modhost/validate/check_runner.h"

#include <unistd.h>

#include <cerrno>
#include <sstream>

#include "engine/checks/check_reply.h"
#include "sandbox/job_site.h"

namespace {

void writeAll(int fd, const char* text, std::size_t size) {
    std::size_t done = 0;
    while (done < size) {
        const ssize_t n = write(fd, text + done, size - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        done += static_cast<std::size_t>(n);
    }
}

// The check's job where the plug-in runs. Under --trace the job writes the
// trace lines ({"n": ...}) to the same stream before the reply; they go on
// to `traceFd`, crash or not.
ChildEnd runCheckJob(const JobSite& where, const CheckDefinition& check, PluginKind kind, uint64_t seed, double limit,
                     int traceFd) {
    ChildLimits limits;
    limits.total = limit;
    const nlohmann::json arguments = {{"check", check.name},
                                      {"kind", kind == PluginKind::Module ? "module" : "legacy"},
                                      {"seed", seed},
                                      {"timeLimit", limit},
                                      {"trace", traceFd >= 0}};
    if (traceFd < 0) return runJob(where, "check", arguments, limits);
    std::string received;
    ChildEnd end = runJob(where, "check", arguments, limits,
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

CheckOutcome runIsolated(const CheckDefinition& check, const JobSite& where, PluginKind kind, uint64_t runSeed,
                         double timeLimit, int traceFd, bool* timedOut) {
    CheckOutcome outcome;
    outcome.name = check.name;
    outcome.seed = runSeed;
    const uint64_t seed = checkSeed(runSeed, check.name);
    const double limit = timeLimit > 0.0 ? timeLimit : check.timeLimit;
    ChildEnd end = runCheckJob(where, check, kind, seed, limit, traceFd);
    // Status 0 without a reply: the plug-in ended the process itself.
    if (end.how == ChildEnd::How::Reported && end.reply.empty()) end.how = ChildEnd::How::Exited;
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
