// The measurements of `modhost bench`: what one instance of a plug-in costs
// per sample in each pin configuration that matters for it, driven through
// the host library exactly as `render` drives it.
//
// Configurations come from the pins. A plug-in with a list pin "Unison" and
// a stream input "Sync" (the oscillator) is measured with one voice and in
// unison, each with Sync held and with a running square wave on it; a
// plug-in of the older generation with list inputs (the tempo module) with
// and without a stream of list changes as time-stamped events; any other
// plug-in with all inputs at their defaults and, when it has stream inputs,
// with a running signal on each of them.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "pin_info.h"
#include "plugin_kind.h"
#include "shared_library.h"

struct BenchOptions {
    double seconds = 1.0;  // audio rendered in each run
    int32_t rate = 48000;  // sample rate in Hz
    int32_t block = 256;   // block size in samples
    int32_t runs = 7;      // measured runs, after one warm-up run that is not counted
};

struct BenchConfiguration {
    std::string name;
    // List, int and bool inputs that differ from their defaults.
    std::map<int32_t, int32_t> words;
    // Stream inputs that carry a running signal (StatusRun) instead of
    // their default held still; the value is the kind of signal.
    enum class Signal { Wave, Square };
    std::map<int32_t, Signal> running;
    // A list input changed every `eventEvery` samples (0: never), cycling
    // through its choices.
    int32_t eventPin = -1;
    int32_t eventEvery = 0;
};

struct BenchFigures {
    std::string configuration;
    std::vector<double> nsPerSample;  // one per measured run, in run order
    double median = 0.0;              // ns per sample
    double lowest = 0.0;
    double highest = 0.0;
    double instancesPerCore = 0.0;  // 1 / (median ns per sample x rate)
};

std::vector<BenchConfiguration> benchConfigurations(const std::vector<PinInfo>& pins, PluginKind kind);

// Runs one configuration on a new instance. Throws CommandError
// (PluginFailed) when the plug-in has no output stream or a stream takes no
// buffer.
BenchFigures measureConfiguration(const SharedLibrary& library, const BenchConfiguration& configuration,
                                  const BenchOptions& options);
