// What this modhost is: its version, the git description of the tree it
// was built from, and the instruction sets the plug-ins' kernels of this
// build come in, for `modhost --version` and the JSON reports.
#pragma once

#include <nlohmann/json.hpp>

#include <string>

// Set at build time (cmake/install/BuildInfo.cmake): `git describe` of the
// source tree, "-dirty" when it had uncommitted changes.
extern const char* const kBuildGitDescription;

// The text of `modhost --version`: the first line is "modhost VERSION".
std::string versionText();
// {"version", "git", "instructionSets", "processorSets"}.
nlohmann::json buildInfoJson();
// `report` with buildInfoJson() under "modhost": every --json report says
// which modhost made it.
nlohmann::json withBuildInfo(nlohmann::json report);
