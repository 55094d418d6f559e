// What the fuzzer needs to know about a plug-in before it starts: its
// generation and its pins, read where its code runs (the job "describe"),
// since loading runs the library's own start-up code.
#pragma once

#include <string>
#include <vector>

#include "engine/describe/pin_info.h"
#include "plugin_kind.h"
#include "sandbox/job_site.h"

struct FuzzTarget {
    PluginKind kind = PluginKind::Module;
    std::vector<PinInfo> pins;  // names only
};

// Where the fuzzer runs `path` (its workers, its trials): a file that is
// no plug-in at all is left to the loader to name what is wrong with it.
JobSite fuzzSite(const std::string& path);

// Throws LoadError with the reason when the library cannot be loaded, and
// CommandError(PluginFailed) naming the call when it crashes or hangs while
// it describes itself.
FuzzTarget probeFuzzTarget(const JobSite& where);
