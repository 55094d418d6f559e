// A plug-in's description as JSON: what `modhost info --json` prints, and
// the form in which a bridge process (sandbox/wine_bridge.h) hands the
// description of a Windows plug-in back. The two directions round-trip:
// descriptionFromJson(describeAsJson(d)) equals d.
#pragma once

#include <nlohmann/json.hpp>

#include "engine/describe/plugin_description.h"

nlohmann::json describeAsJson(const PluginDescription& description);

// Throws nlohmann::json::exception on a malformed description.
PluginDescription descriptionFromJson(const nlohmann::json& json);
