// The work of one fuzz worker: cases index, index + stride, ... of a
// session until its time is up, each announced before it runs, reported in
// lines, by the job "fuzz-worker" in a forked child (a Linux plug-in) or
// in a bridge process (a Windows plug-in), so that both stream the same
// lines to the session (fuzz_session.cpp):
//   "S INDEX SEED"  a case starts;
//   "F {json}"      its finding: {"seed", "what", "call"};
//   "W SEED WHAT"   the worker's first case with a warning; "w" each later one;
//   "E"             the time is up, every case done.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>

#include "engine/fuzz/host_call.h"

// The seed of the index-th case of a session.
uint64_t caseSeed(uint64_t sessionSeed, uint64_t index);

// Loads `path` and runs cases until `deadline`; `emit` takes each line
// (with its newline). Throws LoadError when the library cannot be loaded.
void runFuzzWorker(const std::string& path, uint64_t sessionSeed, uint64_t index, uint64_t stride,
                   std::chrono::steady_clock::time_point deadline, const std::function<void(const std::string&)>& emit);

// One case alone (the shrinker's trial): each call announced before it is
// made ("C INDEX"), then its finding, if any ("F {json}": {"what", "call"}),
// or else its warning, if any ("W {json}": {"what", "call"}), so that a
// warning's seed reproduces the warning.
void runFuzzTrial(const std::string& path, const FuzzCase& fuzzCase,
                  const std::function<void(const std::string&)>& emit);
