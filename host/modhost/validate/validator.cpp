#include "modhost/validate/validator.h"

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>

#include "engine/checks/checks.h"
#include "engine/exit_code.h"
#include "modhost/validate/check_runner.h"
#include "sandbox/isolated_command.h"
#include "sandbox/job_site.h"
#include "sandbox/library_file_check.h"

namespace {

// The time limit of the steps before the checks (loading the library;
// creating an instance to tell a hang there), unless --timeout gives one.
constexpr double kStepLimit = 10.0;
// The generation, found by loading the plug-in where its code runs (the
// job "probe"): loading runs the library's own start-up code, which must
// not be able to take the validator down. Its faults read as they do for
// info and render.
PluginKind probeKind(const JobSite& where, double limit) {
    ChildLimits limits;
    limits.total = limit;
    limits.perCall = limit;
    ChildEnd end = runJob(where, "probe", nlohmann::json::object(), limits);
    if (end.how == ChildEnd::How::Reported && end.reply.empty()) {
        // Ended with status 0 and no word: the plug-in ended the process,
        // and the job does nothing but load it.
        end.how = ChildEnd::How::Exited;
        end.call = "loading the library (its start-up code)";
    }
    if (end.how != ChildEnd::How::Reported) {
        const CommandReply failure = endFailure(end, limit);
        throw CommandError(static_cast<ExitCode>(failure.code), failure.message);
    }
    const auto reply = nlohmann::json::parse(end.reply, nullptr, false);
    if (!reply.is_object())
        throw CommandError(ExitCode::Internal, "internal error: an unreadable reply from the plug-in's process");
    if (reply.contains("loadError"))
        throw LibraryRefused(where.path, "loader", reasonOf(where.path, reply.value("loadError", "")));
    return reply.value("kind", "") == "module" ? PluginKind::Module : PluginKind::LegacyModule;
}

// The checks that never create an instance: they read the export table or
// ask getModuleProperties only, so they still have something to look at
// when makeModule or main never returns.
bool needsInstance(const CheckDefinition& check) {
    return check.name != "exports.interface" && check.name != "module.properties";
}

// Creates an instance and reads its pins, as every check that needs one
// starts, in a child process (a bridge for a Windows plug-in) with `limit`:
// asked once a check has run into its time limit, to tell a plug-in that
// hangs in that check's calls from one that no check gets an instance of.
// The reason when it does not finish in time ("makeModule and
// getModuleProperties did not return within 10 s"); nullopt when it
// finishes or fails otherwise (a crash, which each check meets and reports
// itself).
std::optional<std::string> creationHang(const JobSite& where, double limit) {
    ChildLimits limits;
    limits.perCall = limit;
    limits.total = limit;
    const ChildEnd end = runJob(where, "describe", nlohmann::json::object(), limits);
    if (end.how != ChildEnd::How::TimedOut && end.how != ChildEnd::How::CallTimedOut) return std::nullopt;
    return (end.call.empty() ? std::string("creating an instance") : end.call) + " did not return within " +
           shownSeconds(limit) + " s";
}

}  // namespace

std::vector<CheckDefinition> selectChecks(PluginKind kind, const ValidationOptions& options) {
    std::vector<CheckDefinition> checks;
    for (CheckDefinition& check : checksFor(kind)) {
        if (options.only && !std::regex_search(check.name, *options.only)) continue;
        if (options.exclude && std::regex_search(check.name, *options.exclude)) continue;
        checks.push_back(std::move(check));
    }
    return checks;
}

ValidationReport validatePlugin(const JobSite& where, const ValidationOptions& options) {
    const auto start = std::chrono::steady_clock::now();
    ValidationReport report;
    report.path = where.path;
    report.seed = options.seed;
    report.rounds = options.repeat;
    const double stepLimit = options.timeLimit > 0.0 ? options.timeLimit : kStepLimit;
    report.kind = probeKind(where, stepLimit);
    const std::vector<CheckDefinition> checks = selectChecks(report.kind, options);
    report.selected = checks.size();
    const bool terminal = options.progress && isatty(STDERR_FILENO) == 1;
    const std::size_t total = checks.size() * static_cast<std::size_t>(std::max(1, options.repeat));
    std::size_t done = 0;
    // Once a check has hung and creating an instance hangs on its own too,
    // every check that needs an instance would only wait for its limit:
    // they are reported as not run, with the reason.
    bool creationTried = false;
    std::optional<std::string> noInstance;
    std::string hungCheck;  // the check that found it
    for (int round = 0; round < std::max(1, options.repeat) && !report.stoppedEarly; ++round) {
        const uint64_t seed = options.seed + static_cast<uint64_t>(round);
        for (const CheckDefinition& check : checks) {
            if (terminal) {
                std::fprintf(stderr, "\r\033[K[%zu/%zu] %s", ++done, total, check.name.c_str());
                std::fflush(stderr);
            }
            if (noInstance && needsInstance(check)) {
                CheckOutcome skipped;
                skipped.name = check.name;
                skipped.seed = seed;
                skipped.round = round;
                skipped.status = CheckStatus::Skipped;
                skipped.detail = "not run: " + *noInstance + " (seen in " + hungCheck + ")";
                report.outcomes.push_back(std::move(skipped));
                continue;
            }
            bool timedOut = false;
            report.outcomes.push_back(runIsolated(check, where, report.kind, seed, options.timeLimit, -1, &timedOut));
            report.outcomes.back().round = round;
            if (timedOut && !creationTried && needsInstance(check)) {
                creationTried = true;
                noInstance = creationHang(where, stepLimit);
                if (noInstance) {
                    hungCheck = check.name;
                    report.outcomes.back().detail =
                        "creating an instance on its own: " + *noInstance + ", so the checks that need one are not run";
                }
            }
            const CheckStatus status = report.outcomes.back().status;
            if (options.failFast && (status == CheckStatus::Failed || status == CheckStatus::Crashed)) {
                report.stoppedEarly = true;
                break;
            }
        }
    }
    if (terminal) std::fprintf(stderr, "\r\033[K");
    report.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    return report;
}

ValidationReport validatePlugin(const std::string& path, const ValidationOptions& options) {
    return validatePlugin(jobSiteFor(path), options);
}

int traceFailedChecks(const JobSite& where, const ValidationReport& report, const ValidationOptions& options, int fd) {
    const auto writeLine = [fd](const nlohmann::json& line) {
        const std::string text = line.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
        for (std::size_t done = 0; done < text.size();) {
            const ssize_t n = write(fd, text.data() + done, text.size() - done);
            if (n <= 0) return;
            done += static_cast<std::size_t>(n);
        }
    };
    int traced = 0;
    for (const CheckOutcome& failed : report.outcomes) {
        if (failed.status != CheckStatus::Failed && failed.status != CheckStatus::Crashed) continue;
        for (const CheckDefinition& check : selectChecks(report.kind, options)) {
            if (check.name != failed.name) continue;
            writeLine({{"check", check.name}, {"seed", failed.seed}, {"round", failed.round}});
            const CheckOutcome again = runIsolated(check, where, report.kind, failed.seed, options.timeLimit, fd);
            writeLine({{"check", check.name},
                       {"tracedStatus", checkStatusName(again.status)},
                       {"expected", again.expected},
                       {"seen", again.seen}});
            ++traced;
        }
    }
    return traced;
}
