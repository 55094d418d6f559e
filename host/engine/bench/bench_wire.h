// What modhost hands the process a plug-in runs in for `modhost bench` (job
// "bench": one configuration measured inside that process, a forked child
// or the bridge for a DLL, so that the figures hold the plug-in's own calls
// only), and the figures it gets back. Both as JSON; every field as in
// plugin_bench.h.
#pragma once

#include <nlohmann/json.hpp>

#include "engine/bench/plugin_bench.h"

nlohmann::json benchOptionsAsJson(const BenchOptions& options);
BenchOptions benchOptionsFromJson(const nlohmann::json& json);

nlohmann::json benchConfigurationAsJson(const BenchConfiguration& configuration);
BenchConfiguration benchConfigurationFromJson(const nlohmann::json& json);

nlohmann::json benchFiguresAsJson(const BenchFigures& figures);
// Throws nlohmann::json::exception on malformed figures.
BenchFigures benchFiguresFromJson(const nlohmann::json& json);
