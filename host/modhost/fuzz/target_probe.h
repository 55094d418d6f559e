// What the fuzzer needs to know about a plug-in before it starts: its
// generation and its pins, found in a child process, since loading runs
// the library's own start-up code.
#pragma once

#include <string>
#include <vector>

#include "pin_info.h"
#include "plugin_kind.h"

struct FuzzTarget {
    PluginKind kind = PluginKind::Module;
    std::vector<PinInfo> pins;  // names only
};

// Throws LoadError with the reason when the library cannot be loaded.
FuzzTarget probeFuzzTarget(const std::string& path);
