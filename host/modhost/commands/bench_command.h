// modhost bench LIB: what one instance of a plug-in costs on this machine,
// in nanoseconds per sample, in instances that one core can run in real
// time and in ns per block (median, 99.9th percentile, worst), for each pin
// configuration that matters for it (plugin_bench.h); --isa picks the
// kernels of one instruction set (bench/instruction_set_hook.h).
#pragma once

#include <CLI/CLI.hpp>

#include <functional>

void addBenchCommand(CLI::App& app, std::function<int()>& run);
