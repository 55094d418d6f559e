// modhost fuzz --reproduce SEED: runs the case of that seed alone, in a
// child process, and shrinks it: drops calls (delta debugging; sample rate,
// block size and open stay, so the sequence stays one a host may make), then moves
// each block's start to 0 and halves its count, as long as the same kind of
// finding remains, each trial in a fresh child. What is left is the
// shortest failing call sequence found.
//
// A case without a finding but with a warning (a non-finite output
// sample), as a session reports it, is shrunk the same way, as long as the
// same warning remains: its seed reproduces the warning.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "engine/fuzz/host_call.h"

struct ReproduceResult {
    std::string generation;
    std::size_t originalCalls = 0;
    bool failed = false;
    bool warned = false;  // no finding, but a warning: `kind` "warning"
    std::string kind;     // "invariant", "crash", "hang", "warning"
    std::string what;
    std::vector<std::string> shortest;  // the calls of the shortest sequence that shows it, described
    std::size_t trials = 0;
};

ReproduceResult reproduceSeed(const std::string& path, uint64_t seed, double caseTimeLimit);
