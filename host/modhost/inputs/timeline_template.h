// modhost timeline-template LIB: a --timeline file for that plug-in to
// start from: every input at its start value and one example change per
// input, each time unit used once, explained in "comment" fields (JSON has
// no comments). Rendered as it is, it plays those changes in the default
// two seconds.
#pragma once

#include <CLI/CLI.hpp>

#include <functional>
#include <string>

#include "engine/describe/plugin_description.h"

std::string timelineTemplate(const PluginDescription& plugin);

void addTimelineTemplateCommand(CLI::App& app, std::function<int()>& run);
