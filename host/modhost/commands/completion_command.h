// modhost completion: the bash completion script, written from the
// program's own subcommands and options so that it never drifts from them
// (the build installs its output), and `completion --pins LIB`, which the
// script runs to offer a library's input pin names after --pin, --at and
// --input.
#pragma once

#include <CLI/CLI.hpp>

#include <functional>

// Registers the subcommand; `run` is set to the action to perform.
void addCompletionCommand(CLI::App& app, std::function<int()>& run);
