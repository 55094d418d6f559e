// A validation report as JUnit XML, the form CI systems read test results
// in: one <testcase> per check run; a failed check is a <failure>, a crash
// an <error>, a skipped one <skipped>; a warning passes and says so in
// <system-out>.
#pragma once

#include <string>

#include "engine/exit_code.h"
#include "modhost/report/validation_report.h"

std::string reportAsJunit(const ValidationReport& report);

// The report of a run that ended at its first step, loading the library
// (exit status `code`: 3, not loadable or no plug-in; 4, it crashed, hung or
// ended the process there): one test case, "library.load", failed with
// `message` as printed (and `hint` after it), so that CI still finds a
// report and the reason.
std::string loadFailureAsJunit(const std::string& path, ExitCode code, const std::string& message,
                               const std::string& hint);
