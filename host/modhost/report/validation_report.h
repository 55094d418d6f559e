// The result of validating one plug-in, and its two printed forms: a text
// report with one line per check and the closing verdict line
// "PASS: N passed, N failed, N crashed, N warnings, N skipped" (FAIL when a
// check failed or crashed), JSON, or JUnit XML (junit_report.h).
#pragma once

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "engine/checks/check_context.h"
#include "plugin_kind.h"

struct ValidationReport {
    std::string path;
    PluginKind kind = PluginKind::Module;
    uint64_t seed = 0;
    std::vector<CheckOutcome> outcomes;
    double seconds = 0.0;
    int rounds = 1;             // --repeat
    std::size_t selected = 0;   // checks picked per round
    bool stoppedEarly = false;  // --fail-fast stopped after a failure

    int count(CheckStatus status) const;
    // True when a check failed or crashed.
    bool failed() const { return count(CheckStatus::Failed) + count(CheckStatus::Crashed) > 0; }
    std::string countLine() const;
    // The last line of the text report: "PASS: <count line>" or "FAIL: ...".
    std::string verdictLine() const;
};

void printReport(std::ostream& out, const ValidationReport& report);
nlohmann::json reportAsJson(const ValidationReport& report);
