#include "validate_command.h"

#include <iostream>
#include <memory>
#include <random>

#include "exit_code.h"
#include "validate/against.h"
#include "validator.h"

namespace {

struct ValidateOptionsText {
    std::string library;
    bool json = false;
    std::optional<uint64_t> seed;
    std::string only;
    std::string against;
};

int runValidate(const ValidateOptionsText& text) {
    if (!text.against.empty()) return runAgainst(text.library, text.against, text.json);
    ValidationOptions options;
    options.seed = text.seed ? *text.seed : std::random_device{}();
    if (!text.only.empty()) {
        try {
            options.only = std::regex(text.only, std::regex::ECMAScript);
        } catch (const std::regex_error& e) {
            throw CommandError(ExitCode::Usage, "--only \"" + text.only + "\": not a regular expression: " + e.what());
        }
    }
    const ValidationReport report = validatePlugin(text.library, options);
    if (report.outcomes.empty()) throw CommandError(ExitCode::Usage, "--only \"" + text.only + "\" matches no check");
    if (text.json)
        std::cout << reportAsJson(report).dump(2, ' ', false, nlohmann::json::error_handler_t::replace) << "\n";
    else
        printReport(std::cout, report);
    std::cerr << "modhost: validated in " << static_cast<int>(report.seconds * 1000.0) << " ms\n";
    return static_cast<int>(report.failed() ? ExitCode::ChecksFailed : ExitCode::Success);
}

}  // namespace

void addValidateCommand(CLI::App& app, std::function<int()>& run, const char*) {
    auto options = std::make_shared<ValidateOptionsText>();
    CLI::App* command =
        app.add_subcommand("validate", "Check a plug-in of either generation against the interface contract");
    command->add_option("LIB", options->library, "Plug-in library file (path)")->required();
    command->add_flag("--json", options->json, "Print the report as JSON");
    command->add_option("--seed", options->seed,
                        "Seed for the randomised parts (sizes, rates, signals, splits); a report names the seed "
                        "to reproduce it. Default: a fresh one");
    command->add_option("--only", options->only, "Run only the checks whose name matches this regular expression");
    command->add_option("--against", options->against,
                        "Instead of the checks: run fixed scenarios through LIB and through this other build of it "
                        "and compare every output to the bit (exit 1 on a difference)");
    command->footer(std::string("Each check runs in a child process with a time limit: a crash is reported as "
                                "\"crashed\", a hang as \"failed\".\nThe exit status is 1 exactly when a check "
                                "failed or crashed; warnings and skipped checks do not count.\n\n") +
                    exitCodeTable());
    command->callback([&run, options] { run = [options] { return runValidate(*options); }; });
}
