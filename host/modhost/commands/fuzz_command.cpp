#include "modhost/commands/fuzz_command.h"

#include <iostream>
#include <memory>
#include <optional>
#include <random>

#include "engine/exit_code.h"
#include "modhost/fuzz/fuzz_session.h"
#include "modhost/fuzz/shrinker.h"
#include "modhost/options/numeric_option.h"
#include "modhost/output/writable_check.h"

namespace {

struct FuzzCommandOptions {
    FuzzOptions session;
    // As typed, read strictly (numeric_option.h) before any work.
    std::string seconds = "10";
    std::string jobs = "1";
    std::string caseTimeout = "10";
    std::string seed;
    std::string reproduce;
};

// The numbers of the session; a seed of "-1" is not quietly 2^64 - 1.
FuzzOptions readNumbers(const FuzzCommandOptions& options) {
    FuzzOptions session = options.session;
    session.seconds = parseRealOption("--seconds", options.seconds, 0.1, 86400.0);
    session.jobs = static_cast<int>(parseIntegerOption("--jobs", options.jobs, 1, 256));
    session.caseTimeLimit = parseRealOption("--case-timeout", options.caseTimeout, 0.1, 3600.0);
    if (!options.seed.empty()) session.seed = parseUnsignedOption("--seed", options.seed);
    return session;
}

int runReproduce(const FuzzOptions& session, const std::string& reproduce) {
    const uint64_t seed = parseUnsignedOption("--reproduce", reproduce);
    const ReproduceResult result = reproduceSeed(session.library, seed, session.caseTimeLimit);
    std::cout << session.library << " (" << result.generation << " generation), seed " << seed << ": "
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

int runFuzz(const FuzzCommandOptions& typed) {
    FuzzCommandOptions options = typed;
    options.session = readNumbers(typed);
    if (!options.reproduce.empty()) return runReproduce(options.session, options.reproduce);
    if (options.seed.empty()) options.session.seed = uint64_t{std::random_device{}()} << 32 | std::random_device{}();
    // Found now, not at the first finding, whose description would be lost.
    requireWritableFolder("--findings", options.session.findingsDir);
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
    command->add_option("--seconds", options->seconds, "How long to run, in seconds, 0.1 to 86400")
        ->capture_default_str();
    command->add_option("-j,--jobs", options->jobs, "Worker processes, 1 to 256")->capture_default_str();
    command->add_option("--seed", options->seed, "Seed of the session (default: a fresh one); cases derive theirs");
    command->add_option("--reproduce", options->reproduce,
                        "Run the case of this case seed alone (as a finding or a warning names it) and print the "
                        "shortest call sequence found that still fails (or, for a warning, still shows it)");
    command->add_option("--findings", options->session.findingsDir, "Folder for the findings (made when one is found)")
        ->capture_default_str();
    command
        ->add_option("--case-timeout", options->caseTimeout,
                     "A case still running after this many seconds (0.1 to 3600) is a hang")
        ->capture_default_str();
    command->footer(exitCodeTable());
    command->callback([&run, options] { run = [options] { return runFuzz(*options); }; });
}
