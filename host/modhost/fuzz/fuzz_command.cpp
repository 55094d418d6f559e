#include "fuzz_command.h"

#include <charconv>
#include <cmath>
#include <iostream>
#include <memory>
#include <optional>
#include <random>

#include "exit_code.h"
#include "fuzz/fuzz_session.h"
#include "fuzz/shrinker.h"
#include "output/writable_check.h"

namespace {

struct FuzzCommandOptions {
    FuzzOptions session;
    std::string seed;       // as typed: checked by seedNamed
    std::string reproduce;  // as typed
};

// A seed exactly as typed: decimal digits that fit 64 bits, nothing else
// ("-1" is not quietly 2^64 - 1).
uint64_t seedNamed(const std::string& option, const std::string& text) {
    uint64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || error != std::errc() || end != text.data() + text.size())
        throw CommandError(ExitCode::Usage,
                           option + " " + text + ": expected a whole number from 0 to " + std::to_string(UINT64_MAX));
    return value;
}

void requireFinite(const std::string& option, double value) {
    if (!std::isfinite(value)) throw CommandError(ExitCode::Usage, option + ": not a finite number");
}

int runReproduce(const FuzzCommandOptions& options) {
    const uint64_t seed = seedNamed("--reproduce", options.reproduce);
    const ReproduceResult result = reproduceSeed(options.session.library, seed, options.session.caseTimeLimit);
    std::cout << options.session.library << " (" << result.generation << " generation), seed " << seed << ": "
              << result.originalCalls << " calls\n";
    if (!result.failed && !result.warned) {
        std::cout << "no finding: the case passes on its own\n";
        return 0;
    }
    // A warning reads as in a session: said, but no finding (exit 0).
    if (result.warned)
        std::cout << "warning: " << result.what << " (a non-finite output sample; no finding)\n"
                  << "shortest sequence with the warning found (";
    else
        std::cout << result.kind << ": " << result.what << "\n"
                  << "shortest failing sequence found (";
    std::cout << result.shortest.size() << " of " << result.originalCalls << " calls, " << result.trials
              << " trials):\n";
    for (std::size_t i = 0; i < result.shortest.size(); ++i)
        std::cout << "  " << i + 1 << ". " << result.shortest[i]
                  << (i + 1 == result.shortest.size() ? "  <- " + result.what : "") << "\n";
    return static_cast<int>(result.warned ? ExitCode::Success : ExitCode::ChecksFailed);
}

int runFuzz(FuzzCommandOptions options) {
    requireFinite("--seconds", options.session.seconds);
    requireFinite("--case-timeout", options.session.caseTimeLimit);
    if (!options.reproduce.empty()) return runReproduce(options);
    // Found now, not at the first finding, whose description would be lost.
    requireWritableFolder("--findings", options.session.findingsDir);
    options.session.seed = !options.seed.empty() ? seedNamed("--seed", options.seed)
                                                 : (uint64_t{std::random_device{}()} << 32 | std::random_device{}());
    std::cerr << "modhost fuzz: " << options.session.library << ", " << options.session.seconds << " s, "
              << options.session.jobs << " worker(s), seed " << options.session.seed << "\n";
    const FuzzSummary summary = runFuzzSession(options.session);
    const double rate = summary.seconds > 0.0 ? static_cast<double>(summary.executions) / summary.seconds : 0.0;
    std::cout << options.session.library << " (" << summary.generation << " generation): " << summary.executions
              << " executions in " << static_cast<int>(summary.seconds * 10.0) / 10.0 << " s ("
              << static_cast<int64_t>(rate) << "/s) with " << options.session.jobs << " worker(s), seed "
              << options.session.seed << "\n";
    for (const FuzzFinding& finding : summary.findings)
        std::cout << "FINDING  " << finding.kind << ": " << finding.what
                  << (finding.kind == "invariant" ? " (call " + std::to_string(finding.call + 1) + ")" : std::string())
                  << ", " << finding.count << " case(s); first seed " << finding.seed << ", saved as "
                  << finding.savedAs << "; modhost fuzz " << options.session.library << " --reproduce " << finding.seed
                  << "\n";
    if (summary.warnings > 0)
        std::cout << "warning: " << summary.warnings
                  << " case(s) with a non-finite output sample, first: " << summary.firstWarning << "; modhost fuzz "
                  << options.session.library << " --reproduce " << summary.firstWarningSeed << "\n";
    std::size_t cases = 0;
    for (const FuzzFinding& finding : summary.findings) cases += finding.count;
    std::cout << summary.findings.size() << " finding(s)"
              << (cases > summary.findings.size() ? " in " + std::to_string(cases) + " cases" : "") << ", "
              << summary.restarts << " worker restart(s)\n";
    return static_cast<int>(summary.findings.empty() ? ExitCode::Success : ExitCode::ChecksFailed);
}

}  // namespace

void addFuzzCommand(CLI::App& app, std::function<int()>& run) {
    auto options = std::make_shared<FuzzCommandOptions>();
    CLI::App* command = app.add_subcommand(
        "fuzz",
        "Drive a plug-in of either generation with random valid host-call sequences and check it after "
        "every call");
    command->add_option("LIB", options->session.library, "Plug-in library file (path)")->required();
    command->add_option("--seconds", options->session.seconds, "How long to run")
        ->capture_default_str()
        ->check(CLI::Range(0.1, 86400.0));
    command->add_option("-j,--jobs", options->session.jobs, "Worker processes")
        ->capture_default_str()
        ->check(CLI::Range(1, 256));
    command->add_option("--seed", options->seed, "Seed of the session (default: a fresh one); cases derive theirs");
    command->add_option("--reproduce", options->reproduce,
                        "Run the case of this case seed alone (as a finding or a warning names it) and print the "
                        "shortest call sequence found that still fails (or, for a warning, still shows it)");
    command->add_option("--findings", options->session.findingsDir, "Folder for the findings (made when one is found)")
        ->capture_default_str();
    command
        ->add_option("--case-timeout", options->session.caseTimeLimit,
                     "A case still running after this many "
                     "seconds is a hang")
        ->capture_default_str()
        ->check(CLI::Range(0.1, 3600.0));
    command->footer(std::string("Exit status: 0 no finding, 1 findings (or --reproduce: the case fails).\n\n") +
                    exitCodeTable());
    command->callback([&run, options] { run = [options] { return runFuzz(*options); }; });
}
