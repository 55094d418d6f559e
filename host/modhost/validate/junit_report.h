// A validation report as JUnit XML, the form CI systems read test results
// in: one <testcase> per check run; a failed check is a <failure>, a crash
// an <error>, a skipped one <skipped>; a warning passes and says so in
// <system-out>.
#pragma once

#include <string>

#include "validation_report.h"

std::string reportAsJunit(const ValidationReport& report);
