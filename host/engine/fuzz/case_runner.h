// Runs one fuzzing case against a fresh instance, checking after every call
// what the validator holds for every plug-in:
// - a block writes every output sample of [start, start + count) and no
//   other sample of any buffer, and leaves its inputs as they were;
// - no other call touches any buffer;
// - every request names the instance's own block; a SetPinStatus names an
//   output pin that exists and a status that is one;
// - (a warning only) output samples are finite.
// A crash or a hang is seen by the process that runs this one.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "engine/fuzz/host_call.h"
#include "shared_library.h"

struct CaseFinding {
    std::size_t call = 0;  // index into the case's calls
    std::string what;      // "sample 255 of \"Out\" left unwritten"
};

struct CaseResult {
    std::optional<CaseFinding> finding;
    std::optional<CaseFinding> warning;  // the first non-finite output
    std::size_t callsRun = 0;
};

// Stops at the first finding. `calls` may be any subset of a generated case
// (the shrinker's trials): calls past what the instance can take are still
// made as they stand.
// `beforeCall`, if given, learns of each call's index before it is made.
CaseResult runCase(const SharedLibrary& library, const FuzzCase& fuzzCase,
                   const std::function<void(std::size_t)>& beforeCall = {});
