// The bash completion script of modhost, written from the program's own
// subcommands and options so that it never drifts from them. For each
// command it offers the command's flags and valued options, the input pin
// names of the library after --pin and --input (through `modhost
// completion --pins LIB`), and files for anything else.
#pragma once

#include <CLI/CLI.hpp>

#include <string>

std::string bashCompletionScript(const CLI::App& app);
