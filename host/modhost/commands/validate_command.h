// modhost validate LIB [--json] [--seed N] [--only REGEX]: checks a plug-in
// of either generation against the interface contract.
#pragma once

#include <CLI/CLI.hpp>

#include <functional>

void addValidateCommand(CLI::App& app, std::function<int()>& run, const char* argv0);
