// modhost fuzz LIB --seconds S [-j N] [--seed S] [--reproduce SEED]: random
// valid host-call sequences against a plug-in of either generation, with
// fenced buffers and the validator's invariants after every call, in
// worker processes (fuzz_session.h); --reproduce shrinks one seed's case
// to the shortest failing call sequence (shrinker.h).
#pragma once

#include <CLI/CLI.hpp>

#include <functional>

void addFuzzCommand(CLI::App& app, std::function<int()>& run);
