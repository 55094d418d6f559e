#include "bench_command.h"

#include <nlohmann/json.hpp>

#include <cstdio>
#include <iostream>
#include <memory>
#include <string>

#include "exit_code.h"
#include "plugin_bench.h"
#include "plugin_description.h"
#include "plugin_instance.h"
#include "shared_library.h"

namespace {

struct BenchCommandOptions {
    std::string library;
    BenchOptions bench;
    bool json = false;
};

int runBench(const BenchCommandOptions& options) {
    const SharedLibrary library = SharedLibrary::open(options.library);
    const PluginDescription description = describePlugin(options.library);
    const std::vector<BenchConfiguration> configurations = benchConfigurations(description.pins, description.kind);

    std::vector<BenchFigures> results;
    for (const BenchConfiguration& configuration : configurations) {
        if (!options.json) std::cerr << "modhost: measuring \"" << configuration.name << "\"...\n";
        results.push_back(measureConfiguration(library, configuration, options.bench));
    }

    const BenchOptions& b = options.bench;
    if (options.json) {
        nlohmann::json out;
        out["library"] = options.library;
        out["name"] = description.name;
        out["generation"] = generationName(description.kind);
        out["rate"] = b.rate;
        out["block"] = b.block;
        out["seconds_per_run"] = b.seconds;
        out["runs"] = b.runs;
        out["configurations"] = nlohmann::json::array();
        for (const BenchFigures& f : results) {
            out["configurations"].push_back({{"name", f.configuration},
                                             {"ns_per_sample", f.median},
                                             {"ns_per_sample_lowest", f.lowest},
                                             {"ns_per_sample_highest", f.highest},
                                             {"ns_per_sample_runs", f.nsPerSample},
                                             {"instances_per_core", f.instancesPerCore}});
        }
        std::cout << out.dump(2) << "\n";
        return 0;
    }

    std::cout << description.name << " (" << generationName(description.kind) << " generation): " << b.rate
              << " Hz, blocks of " << b.block << ", median of " << b.runs << " runs of " << b.seconds
              << " s after one warm-up run\n";
    std::printf("  %-28s %12s %24s %16s\n", "configuration", "ns/sample", "spread (lowest-highest)", "instances/core");
    for (const BenchFigures& f : results) {
        char spread[64];
        std::snprintf(spread, sizeof spread, "%.3f-%.3f", f.lowest, f.highest);
        std::printf("  %-28s %12.3f %24s %16.0f\n", f.configuration.c_str(), f.median, spread, f.instancesPerCore);
    }
    std::printf("  instances/core: how many instances one core renders in real time, 1 / (ns per sample x rate)\n");
    return 0;
}

}  // namespace

void addBenchCommand(CLI::App& app, std::function<int()>& run) {
    auto options = std::make_shared<BenchCommandOptions>();
    CLI::App* command = app.add_subcommand(
        "bench", "Measure a plug-in of either generation: ns per sample and instances per core in real time");
    command->add_option("LIB", options->library, "Plug-in library file (path)")->required();
    command->add_option("--seconds", options->bench.seconds, "Audio rendered in each run, in seconds")
        ->capture_default_str()
        ->check(CLI::Range(0.001, 600.0));
    command->add_option("--rate", options->bench.rate, "Sample rate in Hz")
        ->capture_default_str()
        ->check(CLI::Range(1000, 768000));
    command->add_option("--block", options->bench.block, "Block size in samples")
        ->capture_default_str()
        ->check(CLI::Range(1, 16384));
    command->add_option("--runs", options->bench.runs, "Measured runs per configuration (median and spread)")
        ->capture_default_str()
        ->check(CLI::Range(1, 1000));
    command->add_flag("--json", options->json, "Print the figures as JSON");
    command->footer(exitCodeTable());
    command->callback([&run, options] { run = [options] { return runBench(*options); }; });
}
