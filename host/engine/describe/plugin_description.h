// PluginDescription: what a plug-in file tells a host about itself, read the
// way the host reads it (load, ask, create one instance, ask for its pins).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "engine/describe/pin_info.h"
#include "plugin_kind.h"

struct PluginDescription {
    std::string path;
    PluginKind kind = PluginKind::Module;
    std::vector<std::string> exports;         // every exported function
    std::optional<int32_t> interfaceVersion;  // newer generation: getModuleProperties' report
    std::string name;
    std::string identifier;
    std::string about;
    std::vector<PinInfo> pins;

    // Index of the pin called `name` (exact, then ignoring case).
    std::optional<std::size_t> findPin(const std::string& name) const;
};

// Throws LoadError for a file that cannot be loaded or is no plug-in.
PluginDescription describePlugin(const std::string& path);

// "newer" / "older".
const char* generationName(PluginKind kind);
