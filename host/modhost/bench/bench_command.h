// modhost bench LIB: what one instance of a plug-in costs on this machine,
// in nanoseconds per sample and in instances that one core can run in real
// time, for each pin configuration that matters for it (plugin_bench.h).
#pragma once

#include <CLI/CLI.hpp>

#include <functional>

void addBenchCommand(CLI::App& app, std::function<int()>& run);
