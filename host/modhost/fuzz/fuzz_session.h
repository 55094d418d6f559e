// modhost fuzz: many random valid cases (case_generator.h) against a plug-in
// of either generation, in worker processes, so that a crash or a hang is a
// finding and not the end of the run. Each case's seed is announced before
// it runs, so a worker that dies leaves the seed that killed it; a worker
// is started again after the case that killed it.
//
// Findings are grouped by what was found (numbers aside); the first seed of
// each kind is saved as FINDINGS/<library>-<seed>.json with the command
// that reproduces it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/fuzz/fuzz_worker.h"  // caseSeed

struct FuzzOptions {
    std::string library;
    double seconds = 10.0;
    int jobs = 1;
    uint64_t seed = 0;
    std::string findingsDir = "fuzz-findings";
    double caseTimeLimit = 10.0;  // a case still running then is a hang
};

struct FuzzFinding {
    uint64_t seed = 0;
    std::string kind;  // "invariant", "crash", "hang"
    std::string what;
    std::size_t call = 0;   // invariants: the failing call's index
    std::size_t count = 1;  // cases that found the same
    std::string savedAs;
};

struct FuzzSummary {
    std::string generation;
    uint64_t executions = 0;
    double seconds = 0.0;
    std::vector<FuzzFinding> findings;  // one per kind of finding
    uint64_t warnings = 0;              // cases with a non-finite output
    std::string firstWarning;           // its seed and what
    uint64_t firstWarningSeed = 0;      // its seed, which --reproduce takes
    uint64_t restarts = 0;
};

// Throws LoadError (the file cannot be loaded or is no plug-in) and
// CommandError(OutputFailed) when a finding cannot be saved.
FuzzSummary runFuzzSession(const FuzzOptions& options);

// The kind of a finding with its numbers replaced by N, so that the same
// fault in different samples counts once.
std::string findingKey(const std::string& kind, const std::string& what);
