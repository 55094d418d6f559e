#include "validator.h"

#include <unistd.h>

#include <chrono>
#include <cstdio>

#include "check_runner.h"
#include "load_error.h"
#include "checks.h"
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

ValidationReport validatePlugin(const std::string& path, const ValidationOptions& options) {
    const auto start = std::chrono::steady_clock::now();
    ValidationReport report;
    report.path = path;
    report.seed = options.seed;
    report.kind = probeKind(path);
    std::vector<CheckDefinition> checks;
    for (CheckDefinition& check : checksFor(report.kind))
        if (!options.only || std::regex_search(check.name, *options.only)) checks.push_back(std::move(check));
    const bool terminal = options.progress && isatty(STDERR_FILENO) == 1;
    for (std::size_t i = 0; i < checks.size(); ++i) {
        if (terminal) {
            std::fprintf(stderr, "\r\033[K[%zu/%zu] %s", i + 1, checks.size(), checks[i].name.c_str());
            std::fflush(stderr);
        }
        report.outcomes.push_back(runIsolated(checks[i], path, report.kind, options.seed));
    }
    if (terminal) std::fprintf(stderr, "\r\033[K");
    report.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    return report;
}
