// modhost validate --list: the checks the options pick, for the generation
// of `library` (read from its exports: no code of it runs), or every check
// with the generations it runs for when `library` is "".
#pragma once

#include <string>

#include "modhost/validate/validator.h"

// Prints the list (a table, or JSON with `json`) and returns the exit
// status. Throws CommandError(Usage) when no check matches, LibraryRefused
// for a file that cannot be a plug-in.
int listChecks(const std::string& library, const ValidationOptions& options, bool json);
