// modhost demo [--out DIR]: validates both built plug-ins and renders the
// showcase into DIR.
#pragma once

#include <CLI/CLI.hpp>

#include <functional>

void addDemoCommand(CLI::App& app, std::function<int()>& run, const char* argv0);
