// What the fuzzer needs to know about a plug-in before it starts: its
// generation and its pins, found in a child process, since loading runs
// the library's own start-up code.
#pragma once

#include <string>
#include <vector>

#include "sandbox/library_file_check.h"
#include "engine/describe/pin_info.h"
#include "plugin_kind.h"

struct FuzzTarget {
    PluginKind kind = PluginKind::Module;
    std::vector<PinInfo> pins;  // names only
};

// How the fuzzer runs `path`: Elf (in forked workers) for anything but a
// Windows DLL, whose workers run it in bridge processes; a file that is no
// plug-in at all is left to the loader to name what is wrong with it.
LibraryFormat fuzzFormat(const std::string& path);

// A Windows DLL is described in a bridge process.
// Throws LoadError with the reason when the library cannot be loaded.
FuzzTarget probeFuzzTarget(const std::string& path);
