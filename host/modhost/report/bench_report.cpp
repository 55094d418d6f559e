#include "modhost/report/bench_report.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>

#include "modhost/build_info.h"

namespace {

constexpr const char* kTimedInBridge =
    "inside the bridge process under Wine, around the plug-in's own calls: the figures include no bridge cost";

std::string blockUnit(int32_t block) {
    return "ns per block of " + std::to_string(block) + " samples (one process call with the changes made before it)";
}

// The clock's cost where the plug-in was timed (the bridge's own for a
// DLL): the highest of the configurations' readings.
double clockRead(const BenchRun& run) {
    double highest = 0.0;
    for (const BenchFigures& f : run.results) highest = std::max(highest, f.clockRead);
    return highest;
}

// One line of the table, formatted as printf does.
__attribute__((format(printf, 2, 3))) void line(std::ostream& out, const char* format, ...) {
    char text[1024];
    va_list arguments;
    va_start(arguments, format);
    std::vsnprintf(text, sizeof text, format, arguments);
    va_end(arguments);
    out << text;
}

}  // namespace

nlohmann::json benchReportJson(const BenchRun& run) {
    const BenchOptions& b = run.options;
    nlohmann::json out;
    out["library"] = run.library;
    out["name"] = run.description.name;
    out["generation"] = generationName(run.description.kind);
    out["rate"] = b.rate;
    out["block"] = b.block;
    out["seconds_per_run"] = b.seconds;
    out["runs"] = b.runs;
    out["isa"] = run.kernels;
    if (run.inBridge) out["timed"] = kTimedInBridge;
    out["modhost"] = buildInfoJson();
    out["block_ns_unit"] = blockUnit(b.block);
    out["clock_read_ns"] = clockRead(run);
    out["configurations"] = nlohmann::json::array();
    for (const BenchFigures& f : run.results) {
        out["configurations"].push_back({{"name", f.configuration},
                                         {"ns_per_sample", f.median},
                                         {"ns_per_sample_lowest", f.lowest},
                                         {"ns_per_sample_highest", f.highest},
                                         {"ns_per_sample_runs", f.nsPerSample},
                                         {"instances_per_core", f.instancesPerCore},
                                         {"blocks_timed", f.blocksTimed},
                                         {"block_ns_median", f.blockMedian},
                                         {"block_ns_p999", f.blockP999},
                                         {"block_ns_worst", f.blockWorst}});
    }
    return out;
}

void printBenchReport(std::ostream& out, const BenchRun& run) {
    const BenchOptions& b = run.options;
    const double read = clockRead(run);
    out << run.description.name << " (" << generationName(run.description.kind) << " generation): " << b.rate
        << " Hz, blocks of " << b.block << ", median of " << b.runs << " runs of " << b.seconds
        << " s after one warm-up run, "
        << (run.kernels == "detected" ? std::string("the instruction set the plug-in detects")
                                      : run.kernels + " kernels (--isa)")
        << "\n";
    line(out, "  %-38s %10s %17s %14s %12s %12s %12s\n", "configuration", "ns/sample", "spread", "instances/core",
         "block ns", "p99.9 block", "worst block");
    for (const BenchFigures& f : run.results) {
        char spread[64];
        std::snprintf(spread, sizeof spread, "%.3f-%.3f", f.lowest, f.highest);
        line(out, "  %-38s %10.3f %17s %14.0f %12.0f %12.0f %12.0f\n", f.configuration.c_str(), f.median, spread,
             f.instancesPerCore, f.blockMedian, f.blockP999, f.blockWorst);
    }
    out << "  ns/sample: median of the runs (spread: lowest-highest run)\n";
    out << "  instances/core: how many instances one core renders in real time, 1 / (ns per sample x rate)\n";
    line(out,
         "  block ns, p99.9 block, worst block: %s,\n"
         "    over the %llu full blocks of all runs: median, 99.9th percentile (nearest rank), highest\n",
         blockUnit(b.block).c_str(),
         static_cast<unsigned long long>(run.results.empty() ? 0 : run.results.front().blocksTimed));
    line(out, "  every figure holds one steady-clock read per block: %.1f ns a read, %.3f ns a sample\n", read,
         read / b.block);
    if (run.inBridge) out << "  timed " << kTimedInBridge << "\n";
}
