// `modhost play`: the plug-in live, as a JACK client.
#pragma once

#include <CLI/CLI.hpp>

#include <functional>

void addPlayCommand(CLI::App& app, std::function<int()>& run);
