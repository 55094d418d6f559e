// What `modhost bench` prints: the figures of every configuration, as a
// table with a legend or as JSON (the README's fields).
#pragma once

#include <nlohmann/json.hpp>
#include <ostream>
#include <string>
#include <vector>

#include "engine/bench/plugin_bench.h"
#include "engine/describe/plugin_description.h"

struct BenchRun {
    std::string library;  // as the user named it
    PluginDescription description;
    BenchOptions options;
    std::string kernels;    // "detected", or the --isa set
    bool inBridge = false;  // timed inside the bridge under Wine
    std::vector<BenchFigures> results;
};

nlohmann::json benchReportJson(const BenchRun& run);
void printBenchReport(std::ostream& out, const BenchRun& run);
