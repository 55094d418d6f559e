#include "check_runner.h"

#include <nlohmann/json.hpp>
#include <sstream>

#include "call_trace.h"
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

std::string runChild(const CheckDefinition& check, const std::string& path, PluginKind kind, uint64_t seed,
                     int traceFd) {
    if (traceFd >= 0) startCallTrace(traceFd);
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
        outcome.seen = "the plug-in's process died of " + signalText(end.signal);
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
