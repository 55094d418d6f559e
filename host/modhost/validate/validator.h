// Runs every check (or those whose names match a pattern) on one plug-in.
#pragma once

#include <cstdint>
#include <optional>
#include <regex>
#include <string>

#include "validation_report.h"

struct ValidationOptions {
    uint64_t seed = 0;
    std::optional<std::regex> only;  // checks whose name matches
    bool progress = true;            // "[3/20] name" on standard error when it is a terminal
};

// Throws LoadError when the file cannot be loaded or is no plug-in.
ValidationReport validatePlugin(const std::string& path, const ValidationOptions& options);
