// The measurements of `modhost bench`: what one instance of a plug-in costs
// per sample in each pin configuration that matters for it, driven through
// the host library exactly as `render` drives it.
//
// Configurations come from the pins. A plug-in with a list pin "Unison" and
// a stream input "Sync" (the oscillator) is measured with one voice and in
// unison, each with Sync held and with a running square wave on it; a
// plug-in of the older generation with list inputs (the tempo module) with
// and without a stream of list changes as time-stamped events, and with a
// ramp on each stream input; any other plug-in with all inputs at their
// defaults and, when it has stream inputs, with a running signal on each of
// them. A plug-in of the newer generation is also measured with one thing
// changed every block, one configuration each: every list input switched to
// its next choice (the oscillator: Wave, a wavetable rebuild; Unison), and
// every held stream input but an edge input (Sync) given a new value (the
// oscillator: Pitch, its power function; Detune). What every block changes
// is what a host's automation does at worst: it moves the plug-in's work
// from its steady state into its per-change paths.
//
// Each block is timed on its own (a steady clock read between blocks, so
// one read per block), which gives the worst block and the 99.9th
// percentile of full blocks beside the median over runs.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "engine/describe/pin_info.h"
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
    // Wave: a 1 Hz sine 10 % around the resting value; Square: 0 and 1 at
    // 110 Hz (a rising edge every 436 samples at 48 kHz); Ramp: from half
    // to one and a half times the resting value (0 to 1 from rest 0), once
    // a second.
    enum class Signal { Wave, Square, Ramp };
    std::map<int32_t, Signal> running;
    // A list input changed every `eventEvery` samples (0: never), cycling
    // through its choices.
    int32_t eventPin = -1;
    int32_t eventEvery = 0;
    // A list input switched to its next choice at the start of every block
    // (-1: none).
    int32_t listEveryBlock = -1;
    // A held stream input given a new value at the start of every block
    // (-1: none): its resting value and 1 % steps above it, in a cycle of
    // eight, with a StatusOneOff.
    int32_t streamEveryBlock = -1;
};

struct BenchFigures {
    std::string configuration;
    std::vector<double> nsPerSample;  // one per measured run, in run order
    double median = 0.0;              // ns per sample
    double lowest = 0.0;
    double highest = 0.0;
    double instancesPerCore = 0.0;  // 1 / (median ns per sample x rate)
    // Full blocks (of BenchOptions::block samples) over all measured runs,
    // each the time from the end of the block before to the end of its
    // process call, with its events and changes: ns per block.
    uint64_t blocksTimed = 0;
    double blockMedian = 0.0;
    double blockP999 = 0.0;  // 99.9th percentile, nearest rank
    double blockWorst = 0.0;
    // One steady-clock read, ns, where the figures were taken (one such
    // read is inside every block time, and one per block in every run).
    double clockRead = 0.0;
};

std::vector<BenchConfiguration> benchConfigurations(const std::vector<PinInfo>& pins, PluginKind kind);

// Runs one configuration on a new instance, each of its calls named in the
// CallTracker (untimed: no clock read but the figures' own) so that a crash
// is reported with the call it happened in. Throws CommandError
// (PluginFailed) when the plug-in has no output stream or a stream takes no
// buffer.
BenchFigures measureConfiguration(const SharedLibrary& library, const BenchConfiguration& configuration,
                                  const BenchOptions& options);
