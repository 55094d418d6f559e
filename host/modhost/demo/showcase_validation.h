// The demo's first step: both plug-ins, found next to modhost, validated
// with a fixed seed (two runs report alike), each report written as
// validation/NAME.txt under the demo's folder.
#pragma once

#include <functional>
#include <string>

#include "modhost/demo/showcase.h"

// The two plug-ins beside the running modhost; throws CommandError
// (LoadFailed) for one that is not there.
ShowcasePlugins findShowcasePlugins(const std::string& argv0);

// Validates both into `outDir`/validation; `made` is told of each report.
// False when either failed a check. Throws CommandError (OutputFailed)
// for a report that cannot be written.
bool validateShowcasePlugins(const ShowcasePlugins& plugins, const std::string& outDir,
                             const std::function<void(const ShowcaseItem&)>& made);
