// PlayStatus: what `modhost play` tells about a run, while it runs (one
// status line) and at its end (a summary, or JSON with --json).
//
// DSP load is JACK's own figure for the whole period (its running
// average); the status samples it a few times a second and keeps the mean
// and the highest sample. The period's time is told apart: the plug-in's
// own calls (per sample of one instance), modhost's engine (the rest of
// its process callback) and JACK (its cycle at the mean DSP load without
// modhost's callback: the driver, the server, waking this client and the
// clients beside it), so that a live figure compares with
// `modhost bench`, which times the plug-in's calls alone.
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "modhost/play/play_engine.h"

struct PlayReport {
    std::string library;
    std::string generation;
    std::string client;
    std::size_t instances = 1;
    float sampleRate = 0.0f;
    int32_t period = 0;
    std::vector<std::string> outputPorts;
    std::vector<std::string> inputPorts;
    std::string midiPort;  // "" without --midi
    PlayCounters counters;
    uint64_t xruns = 0;
    double dspLoadMean = 0.0;
    double dspLoadMax = 0.0;
    uint64_t rejectedChanges = 0;       // the queue to the audio thread was full
    std::string stoppedBy;              // "seconds", "signal", "server"
    double clockReadNanoseconds = 0.0;  // one steady-clock read on this machine

    double seconds() const { return sampleRate > 0.0f ? static_cast<double>(counters.frames) / sampleRate : 0.0; }
    // Plug-in time per sample of one instance, ns.
    double nanosecondsPerSample() const;
    // modhost's own part of the callback per sample (all instances), ns.
    double engineNanosecondsPerSample() const;
    // The mean period, µs: its length, the plug-in's calls, modhost's
    // engine, and JACK's cycle at the mean DSP load without modhost's
    // callback (0 when the load was below the callback's share).
    double periodMicroseconds() const;
    double pluginMicrosecondsPerPeriod() const;
    double engineMicrosecondsPerPeriod() const;
    double jackMicrosecondsPerPeriod() const;
};

// Samples JACK's DSP load.
class LoadMeter {
public:
    void add(float load);
    double mean() const { return count_ == 0 ? 0.0 : sum_ / static_cast<double>(count_); }
    double max() const { return max_; }

private:
    double sum_ = 0.0;
    double max_ = 0.0;
    uint64_t count_ = 0;
};

// "12.0 s  DSP 3.1 %  xruns 0  plug-in 41.2 ns/sample  engine 9.1 ns/sample"
std::string statusLine(const PlayReport& report, float load);
// Several lines for the end of a run.
std::string summaryText(const PlayReport& report);
nlohmann::json reportJson(const PlayReport& report);
