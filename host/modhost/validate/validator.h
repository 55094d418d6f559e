// Runs every check (or those whose names match a pattern) on one plug-in.
#pragma once

#include <cstdint>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include "modhost/validate/check_runner.h"
#include "modhost/report/validation_report.h"

struct ValidationOptions {
    uint64_t seed = 0;
    std::optional<std::regex> only;     // checks whose name matches
    std::optional<std::regex> exclude;  // ...leaving out those whose name matches this
    double timeLimit = 0.0;             // seconds per check; 0: each check's own limit
    bool failFast = false;              // stop after the first failed or crashed check
    int repeat = 1;                     // rounds; round r runs with seed + r
    bool progress = true;               // "[3/20] name" on standard error when it is a terminal
};

// The checks the options pick for a plug-in of `kind`, in running order.
std::vector<CheckDefinition> selectChecks(PluginKind kind, const ValidationOptions& options);

// Runs each failed or crashed check of `report` again with every call
// between host and plug-in written to `fd` as JSON lines: for each a line
// {"check", "seed", "round"} first, the calls, and a line with the traced
// run's own outcome last. Returns the number of checks traced.
int traceFailedChecks(const JobSite& where, const ValidationReport& report, const ValidationOptions& options, int fd);

// Throws LoadError when the file cannot be loaded or is no plug-in. Every
// check runs in a process of its own where the plug-in's code runs
// (sandbox/job_site.h: a forked child, a bridge under Wine for a DLL), with
// the same checks and the same report.
ValidationReport validatePlugin(const JobSite& where, const ValidationOptions& options);
// The same for the file at `path` (jobSiteFor()).
ValidationReport validatePlugin(const std::string& path, const ValidationOptions& options);
