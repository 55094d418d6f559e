// The result of validating one plug-in, and its two printed forms: a text
// report with one line per check and the closing count line
// "N passed, N failed, N crashed, N warnings, N skipped", or JSON.
#pragma once

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "check_context.h"
#include "plugin_kind.h"

struct ValidationReport {
    std::string path;
    PluginKind kind = PluginKind::Module;
    uint64_t seed = 0;
    std::vector<CheckOutcome> outcomes;
    double seconds = 0.0;

    int count(CheckStatus status) const;
    // True when a check failed or crashed.
    bool failed() const { return count(CheckStatus::Failed) + count(CheckStatus::Crashed) > 0; }
    std::string countLine() const;
};

void printReport(std::ostream& out, const ValidationReport& report);
nlohmann::json reportAsJson(const ValidationReport& report);
