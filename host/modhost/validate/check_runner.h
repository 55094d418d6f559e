// Runs each validation check in a child process of its own (fork), with a
// time limit, so that a plug-in that crashes or hangs costs one check its
// result ("crashed", or "failed" for a hang) and never the validator.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "check_context.h"

struct CheckDefinition {
    std::string name;         // dotted, e.g. "process.guards"; --only matches it
    std::string summary;      // one line: what the check asks of the plug-in
    double timeLimit = 10.0;  // seconds
    std::function<void(CheckContext&)> run;
};

// The seed a check runs with, derived from the run's seed and its name, so
// that --only keeps every other check's seed unchanged.
uint64_t checkSeed(uint64_t runSeed, const std::string& name);

// `timeLimit` (seconds, when positive) replaces the check's own limit.
// With `traceFd` (not -1) every call between host and plug-in in the check
// is written there as a JSON line (call_trace.h).
CheckOutcome runIsolated(const CheckDefinition& check, const std::string& path, PluginKind kind, uint64_t runSeed,
                         double timeLimit = 0.0, int traceFd = -1);
