#include "modhost/commands/bench_command.h"

#include <nlohmann/json.hpp>

#include <iostream>
#include <memory>
#include <optional>
#include <string>

#include "engine/bench/bench_wire.h"
#include "modhost/bench/instruction_set_hook.h"
#include "sandbox/job_site.h"
#include "modhost/report/bench_report.h"
#include "engine/exit_code.h"
#include "modhost/options/numeric_option.h"
#include "engine/bench/plugin_bench.h"
#include "engine/describe/plugin_description.h"
#include "shared_library.h"

namespace {

struct BenchCommandOptions {
    std::string library;
    // As typed, read strictly (numeric_option.h) before any work.
    std::string seconds = "1";
    std::string rate = "48000";
    std::string block = "256";
    std::string runs = "7";
    std::string timeout = "10";
    bool json = false;
    std::string isa;  // "" for the set the plug-in detects
};

struct BenchNumbers {
    BenchOptions bench;
    double timeout = 0.0;  // seconds one call into the plug-in may take; 0: no limit
};

BenchNumbers readNumbers(const BenchCommandOptions& options) {
    BenchNumbers numbers;
    BenchOptions& bench = numbers.bench;
    bench.seconds = parseRealOption("--seconds", options.seconds, 0.001, 600.0);
    bench.rate = static_cast<int32_t>(parseIntegerOption("--rate", options.rate, 1000, 768000));
    bench.block = static_cast<int32_t>(parseIntegerOption("--block", options.block, 1, 16384));
    bench.runs = static_cast<int32_t>(parseIntegerOption("--runs", options.runs, 1, 1000));
    numbers.timeout = parseRealOption("--timeout", options.timeout, 0.0, 86400.0);
    return numbers;
}

// One configuration measured by the job "bench" where the plug-in's code
// runs (a forked child, the bridge for a DLL): the clock is read there,
// around the plug-in's calls, so no process or Wine cost is in the figures.
// A crash, an exit of the plug-in or a call that runs past `timeout`
// seconds ends the job with exit status 4 naming the call; the measured
// calls are watched without a clock read of their own (CallWatch).
BenchFigures measure(const JobSite& where, const BenchConfiguration& configuration, const BenchOptions& options,
                     double timeout) {
    ChildLimits limits;
    limits.perCall = timeout;
    const ChildEnd end = runJob(
        where, "bench",
        {{"configuration", benchConfigurationAsJson(configuration)}, {"options", benchOptionsAsJson(options)}}, limits);
    throwUnlessReported(end, timeout, !end.reply.empty());
    const auto reply = nlohmann::json::parse(end.reply, nullptr, false);
    try {
        if (reply.contains("error"))
            throw CommandError(static_cast<ExitCode>(reply["error"].at("code").get<int>()),
                               reply["error"].at("message").get<std::string>());
        return benchFiguresFromJson(reply.at("figures"));
    } catch (const nlohmann::json::exception&) {
        throw CommandError(ExitCode::Internal, "internal error: an unreadable reply from the plug-in's process");
    }
}

// Before any instance is made: the plug-ins choose their kernels when an
// instance is made or opened. The hook is set in this process, on the
// library loaded here, and every job's child inherits the loaded library
// with the set in force.
std::optional<SharedLibrary> forcedKernels(const JobSite& where, const std::string& isa) {
    if (isa.empty()) return std::nullopt;
    if (where.inBridge())
        throw CommandError(ExitCode::Usage,
                           "--isa " + isa +
                               ": a Windows DLL keeps no instruction-set hook (a PE file has no symbols beyond "
                               "its exports, and the hook is not one); measure the Linux build of the same "
                               "source with --isa, or the DLL without it for the set it detects");
    std::optional<SharedLibrary> library(SharedLibrary::open(where.path));
    forceInstructionSet(where.path, isa == "avx2" ? BenchInstructionSet::Avx2 : BenchInstructionSet::Sse2);
    return library;
}

int runBench(const BenchCommandOptions& options) {
    const BenchNumbers n = readNumbers(options);
    const BenchOptions& b = n.bench;
    // Anything but a Windows DLL goes to the loader as before, which names
    // what is wrong with it.
    const JobSite where = jobSiteFor(options.library, UnknownFile::ToTheLoader);
    const std::optional<SharedLibrary> forced = forcedKernels(where, options.isa);
    const PluginDescription description = describeIn(where, n.timeout);
    const std::vector<BenchConfiguration> configurations = benchConfigurations(description.pins, description.kind);

    std::vector<BenchFigures> results;
    for (const BenchConfiguration& configuration : configurations) {
        if (!options.json) std::cerr << "modhost: measuring \"" << configuration.name << "\"...\n";
        results.push_back(measure(where, configuration, b, n.timeout));
    }

    const BenchRun run{options.library,  description,       b, options.isa.empty() ? "detected" : options.isa,
                       where.inBridge(), std::move(results)};
    if (options.json)
        std::cout << benchReportJson(run).dump(2) << "\n";
    else
        printBenchReport(std::cout, run);
    return 0;
}

}  // namespace

void addBenchCommand(CLI::App& app, std::function<int()>& run) {
    auto options = std::make_shared<BenchCommandOptions>();
    CLI::App* command = app.add_subcommand(
        "bench",
        "Measure a plug-in of either generation: ns per sample, instances per core in real time, and the "
        "median, 99.9th percentile and worst block in ns per block");
    command->add_option("LIB", options->library, "Plug-in library file (path)")->required();
    command->add_option("--seconds", options->seconds, "Audio rendered in each run, in seconds, 0.001 to 600")
        ->capture_default_str();
    command->add_option("--rate", options->rate, "Sample rate in Hz, 1000 to 768000")->capture_default_str();
    command->add_option("--block", options->block, "Block size in samples, 1 to 16384")->capture_default_str();
    command->add_option("--runs", options->runs, "Measured runs per configuration (median and spread), 1 to 1000")
        ->capture_default_str();
    command
        ->add_option("--timeout", options->timeout,
                     "Seconds one call into the plug-in may take before it counts as hung (0: no limit)")
        ->capture_default_str();
    command
        ->add_option("--isa", options->isa,
                     "Make the plug-in take the kernels of this instruction set, as a processor without the "
                     "faster ones would (default: the set it detects). Our Linux plug-ins as built (the "
                     "packaged ones are stripped of it): they keep a hidden hook for it")
        ->check(CLI::IsMember({"sse2", "avx2"}));
    command->add_flag("--json", options->json, "Print the figures as JSON");
    command->footer(exitCodeTable());
    command->callback([&run, options] { run = [options] { return runBench(*options); }; });
}
