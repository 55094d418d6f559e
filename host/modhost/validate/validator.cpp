#include "validator.h"

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>

#include "check_runner.h"
#include "checks.h"
#include "load_error.h"
#include "shared_library.h"

namespace {

// The generation, found in a child too: loading runs the library's own
// start-up code, which must not be able to take the validator down.
PluginKind probeKind(const std::string& path) {
    CheckDefinition probe{"load", "", 10, [](CheckContext& ctx) {
                              const PluginKind kind = detectPluginKind(ctx.library());
                              ctx.note(kind == PluginKind::Module ? "module" : "legacy");
                          }};
    const CheckOutcome outcome = runIsolated(probe, path, PluginKind::Module, 0);
    if (outcome.status == CheckStatus::Passed)
        return outcome.detail == "module" ? PluginKind::Module : PluginKind::LegacyModule;
    if (outcome.status == CheckStatus::Failed) {
        // The child's LoadError already reads "<path>: <problem>".
        const std::string prefix = path + ": ";
        const bool named = outcome.seen.rfind(prefix, 0) == 0;
        throw LoadError(path, named ? outcome.seen.substr(prefix.size()) : outcome.seen);
    }
    throw LoadError(path, "loading it " + outcome.seen);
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

ValidationReport validatePlugin(const std::string& path, const ValidationOptions& options) {
    const auto start = std::chrono::steady_clock::now();
    ValidationReport report;
    report.path = path;
    report.seed = options.seed;
    report.rounds = options.repeat;
    report.kind = probeKind(path);
    const std::vector<CheckDefinition> checks = selectChecks(report.kind, options);
    report.selected = checks.size();
    const bool terminal = options.progress && isatty(STDERR_FILENO) == 1;
    const std::size_t total = checks.size() * static_cast<std::size_t>(std::max(1, options.repeat));
    std::size_t done = 0;
    for (int round = 0; round < std::max(1, options.repeat) && !report.stoppedEarly; ++round) {
        const uint64_t seed = options.seed + static_cast<uint64_t>(round);
        for (const CheckDefinition& check : checks) {
            if (terminal) {
                std::fprintf(stderr, "\r\033[K[%zu/%zu] %s", ++done, total, check.name.c_str());
                std::fflush(stderr);
            }
            report.outcomes.push_back(runIsolated(check, path, report.kind, seed, options.timeLimit));
            report.outcomes.back().round = round;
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
