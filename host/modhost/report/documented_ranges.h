// The ranges the modules we know document for their stream inputs, and what
// they do with a value outside: the oscillator plays its highest pitch for
// any Pitch above 0.95, the tempo module gives 0 for a tempo of 0 or below.
// A render that feeds such values is not what it seems, so it is reported.
#pragma once

#include <cstdint>
#include <map>

#include "engine/describe/plugin_description.h"
#include "engine/render/input_findings.h"

// By input pin index, for the module the description names; empty for
// modules modhost knows nothing about.
std::map<int32_t, DocumentedRange> documentedRanges(const PluginDescription& description);
