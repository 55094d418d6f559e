// modhost bridge [--clean]: what modhost runs Windows plug-ins with (the
// bridge program of each word size, Wine, and the Wine prefix with the room
// it takes), and --clean to remove the prefixes, which the next use of a
// DLL makes again.
#pragma once

#include <CLI/CLI.hpp>
#include <functional>

// Registers the subcommand; `run` is set to the action to perform.
void addBridgeCommand(CLI::App& app, std::function<int()>& run);
