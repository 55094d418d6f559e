// CheckDefinition: one validation check, by name, with what it asks of the
// plug-in and the code that asks it. The same definitions run in modhost's
// child process for a Linux plug-in and in the bridge for a Windows one.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "engine/checks/check_context.h"

struct CheckDefinition {
    std::string name;         // dotted, e.g. "process.guards"; --only matches it
    std::string summary;      // one line: what the check asks of the plug-in
    double timeLimit = 10.0;  // seconds
    std::function<void(CheckContext&)> run;
};

// The seed a check runs with, derived from the run's seed and its name, so
// that --only keeps every other check's seed unchanged.
uint64_t checkSeed(uint64_t runSeed, const std::string& name);
