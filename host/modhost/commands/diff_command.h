// modhost diff A.wav B.wav: are two renders identical to the bit? If not,
// where they first differ, the largest difference and its level. Exit 0
// when identical, 1 when they differ.
#pragma once

#include <CLI/CLI.hpp>

#include <functional>

void addDiffCommand(CLI::App& app, std::function<int()>& run);
