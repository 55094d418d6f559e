// The validation checks, by interface generation. Each runs on its own in a
// child process (check_runner.h); names are dotted so that --only can pick
// groups ("process\\.", "heap").
#pragma once

#include <vector>

#include "engine/checks/check_definition.h"
#include "plugin_kind.h"

// Checks that hold for both generations, written against CheckRig.
std::vector<CheckDefinition> commonChecks();
// Newer generation only (exports, block, records, refusals, events...).
std::vector<CheckDefinition> moduleChecks();
// Older generation only (block, records, timed events, block splitting...).
std::vector<CheckDefinition> legacyChecks();

// Every check for a plug-in of this kind, in the order they run.
std::vector<CheckDefinition> checksFor(PluginKind kind);
