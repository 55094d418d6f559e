#include "modhost/commands/validate_command.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <iomanip>
#include <iostream>
#include <memory>
#include <optional>
#include <random>

#include "modhost/build_info.h"
#include "engine/checks/checks.h"
#include "engine/exit_code.h"
#include "modhost/report/junit_report.h"
#include "library_exports.h"
#include "sandbox/job_site.h"
#include "sandbox/library_file_check.h"
#include "modhost/options/numeric_option.h"
#include "modhost/output/writable_check.h"
#include "modhost/validate/against.h"
#include "modhost/validate/check_list.h"
#include "modhost/validate/validator.h"

namespace {

struct ValidateOptionsText {
    std::string library;
    bool json = false;
    std::string seed;
    std::string only;
    std::string exclude;
    std::string timeout;
    std::string repeat = "1";
    std::string junit;
    std::string trace;
    bool failFast = false;
    bool list = false;
    std::string against;
};

std::regex checkPattern(const char* option, const std::string& text) {
    try {
        return std::regex(text, std::regex::ECMAScript);
    } catch (const std::regex_error& e) {
        throw CommandError(ExitCode::Usage,
                           std::string(option) + " \"" + text + "\": not a regular expression: " + e.what());
    }
}

ValidationOptions readOptions(const ValidateOptionsText& text) {
    ValidationOptions options;
    options.seed = text.seed.empty() ? std::random_device{}() : parseUnsignedOption("--seed", text.seed);
    if (!text.only.empty()) options.only = checkPattern("--only", text.only);
    if (!text.exclude.empty()) options.exclude = checkPattern("--exclude", text.exclude);
    if (!text.timeout.empty()) {
        options.timeLimit = parseRealOption("--timeout", text.timeout, 0.0, 86400.0);
        if (options.timeLimit == 0.0)
            throw CommandError(ExitCode::Usage, "--timeout: 0 is out of range (more than 0 to 86400)");
    }
    options.repeat = static_cast<int>(parseIntegerOption("--repeat", text.repeat, 1, 1000));
    options.failFast = text.failFast;
    if (options.seed > UINT64_MAX - static_cast<uint64_t>(options.repeat - 1))
        throw CommandError(ExitCode::Usage, "--seed: " + text.seed + " leaves no room for " +
                                                std::to_string(options.repeat) + " rounds (--repeat)");
    return options;
}

// Written whole at the end of the run (requireWritableFile checked the
// path before it started).
void writeJunit(const std::string& path, const std::string& xml) {
    errno = 0;
    std::ofstream junit(path, std::ios::binary | std::ios::trunc);
    junit << xml;
    junit.close();
    if (!junit)
        throw CommandError(ExitCode::OutputFailed, path + ": the JUnit report could not be written" +
                                                       (errno != 0 ? std::string(": ") + std::strerror(errno) : ""));
}

int runValidate(const ValidateOptionsText& text) {
    if (!text.against.empty()) {
        if (text.library.empty()) throw CommandError(ExitCode::Usage, "LIB is required with --against");
        // Either may be a Windows DLL: its scenarios render in its bridge,
        // so a DLL is held against the Linux build of the same source too.
        const JobSite library = jobSiteFor(text.library);
        const JobSite against = jobSiteFor(text.against);
        return runAgainst(library, against, text.json);
    }
    const ValidationOptions options = readOptions(text);
    if (text.list) return listChecks(text.library, options, text.json);
    if (text.library.empty()) throw CommandError(ExitCode::Usage, "LIB is required (only --list goes without)");

    // Found now, not after every check has run.
    if (!text.junit.empty()) requireWritableFile("--junit", text.junit);

    ValidationReport report;
    std::optional<JobSite> where;
    try {
        where = jobSiteFor(text.library);
        report = validatePlugin(*where, options);
    } catch (const LoadError& e) {
        const auto* refused = dynamic_cast<const LibraryRefused*>(&e);
        if (text.json) {
            std::cout << loadFailureJson(text.library, refused ? refused->cause() : "loader",
                                         reasonOf(text.library, e.what()), refused ? refused->hint() : "")
                             .dump(2)
                      << "\n";
        }
        // CI still finds a report: the load as its one failed test case.
        if (!text.junit.empty())
            writeJunit(text.junit, loadFailureAsJunit(text.library, ExitCode::LoadFailed, e.what(),
                                                      refused ? refused->hint() : ""));
        throw;
    } catch (const CommandError& e) {
        if (!text.junit.empty() && e.code() == ExitCode::PluginFailed)
            writeJunit(text.junit, loadFailureAsJunit(text.library, e.code(), e.what(), ""));
        throw;
    }
    if (report.outcomes.empty()) throw CommandError(ExitCode::Usage, "no check matches --only/--exclude");
    if (text.json)
        std::cout << withBuildInfo(reportAsJson(report)).dump(2, ' ', false, nlohmann::json::error_handler_t::replace)
                  << "\n";
    else
        printReport(std::cout, report);
    if (!text.junit.empty()) writeJunit(text.junit, reportAsJunit(report));
    if (!text.trace.empty()) {
        const int fd = ::open(text.trace.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
        if (fd < 0) throw CommandError(ExitCode::OutputFailed, text.trace + ": " + std::strerror(errno));
        const int traced = traceFailedChecks(*where, report, options, fd);
        ::close(fd);
        std::cerr << "modhost: " << (traced == 0 ? std::string("no check failed; ") : "") << "trace of " << traced
                  << " failed check(s) in " << text.trace << "\n";
    }
    std::cerr << "modhost: validated in " << static_cast<int>(report.seconds * 1000.0) << " ms\n";
    return static_cast<int>(report.failed() ? ExitCode::ChecksFailed : ExitCode::Success);
}

}  // namespace

void addValidateCommand(CLI::App& app, std::function<int()>& run, const char*) {
    auto options = std::make_shared<ValidateOptionsText>();
    CLI::App* command =
        app.add_subcommand("validate", "Check a plug-in of either generation against the interface contract");
    command->add_option("LIB", options->library, "Plug-in library file (path)");
    command->add_flag("--json", options->json, "Print the report (or --list) as JSON");
    CLI::Option* seed =
        command->add_option("--seed", options->seed,
                            "Seed for the randomised parts (sizes, rates, signals, splits), 0 to 2^64-1; a report "
                            "names the seed to reproduce it. Default: a fresh one");
    CLI::Option* only =
        command->add_option("--only", options->only, "Run only the checks whose name matches this regular expression");
    CLI::Option* exclude = command->add_option("--exclude", options->exclude,
                                               "Leave out the checks whose name matches this regular expression");
    CLI::Option* list =
        command->add_flag("--list", options->list,
                          "List the checks (for LIB's generation, or all with the generations they run for) and exit");
    CLI::Option* timeout =
        command->add_option("--timeout", options->timeout,
                            "Seconds each check may run before it counts as hung (default: each check's own limit), "
                            "and loading the library or creating an instance (default: 10)");
    CLI::Option* failFast =
        command->add_flag("--fail-fast", options->failFast, "Stop after the first check that fails or crashes");
    CLI::Option* repeat =
        command
            ->add_option("--repeat", options->repeat,
                         "Run the checks N times (1 to 1000), round r with seed SEED + r, to catch faults that "
                         "come and go")
            ->capture_default_str();
    CLI::Option* junit =
        command->add_option("--junit", options->junit, "Also write the report as JUnit XML to this file");
    CLI::Option* trace =
        command->add_option("--trace", options->trace,
                            "Run each failed or crashed check again and write every call between host and plug-in, in "
                            "order, with arguments and results, to this file as JSON lines");
    CLI::Option* against = command->add_option(
        "--against", options->against,
        "Instead of the checks: run fixed scenarios through LIB and through this other build of it and compare "
        "every output to the bit (exit 1 on a difference). The scenarios are fixed and are not checks, so the "
        "options that pick, repeat, seed, trace or report checks are refused with it; --json applies");
    // Refused rather than ignored: each would promise something the
    // comparison does not do.
    for (CLI::Option* option : {seed, only, exclude, list, timeout, failFast, repeat, junit, trace})
        against->excludes(option);
    command->footer(std::string("Each check runs in a child process with a time limit (for a Windows DLL: in a bridge "
                                "process under Wine): a crash is reported as "
                                "\"crashed\", a hang as \"failed\". Stopping validate stops the running check too.\n"
                                "The last line reads PASS or FAIL with the tally. The exit status is 1 exactly when "
                                "a check failed or crashed; warnings and skipped checks do not count.\n\n") +
                    exitCodeTable());
    command->callback([&run, options] { run = [options] { return runValidate(*options); }; });
}
