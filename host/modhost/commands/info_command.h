// modhost info LIB [--json]: what the plug-in is and which pins it has.
#pragma once

#include <CLI/CLI.hpp>
#include <nlohmann/json.hpp>

#include "engine/describe/plugin_description.h"

// Registers the subcommand; `run` is set to the action to perform.
void addInfoCommand(CLI::App& app, std::function<int()>& run);
