// Checks, before any work, that a report file or a folder an option names
// can be written later, so that a long run does not end (or lose what it
// found) on a path it could never have written.
//
// Nothing is left behind and nothing existing is changed: an existing file
// is opened for writing without truncating it (its contents stay until the
// run writes the new ones); a place for a new file or folder is tried by
// making and at once removing a probe there.
#pragma once

#include <string>

// `path` names a file that will be written at the end of the run (created
// or replaced). Throws CommandError(OutputFailed) "PATH: cannot be written
// (OPTION): REASON" with the system's reason.
void requireWritableFile(const std::string& option, const std::string& path);

// `path` names a folder files will be written into, made (with its missing
// parents) when the first file is written. Throws CommandError(OutputFailed)
// naming the path, the option and the system's reason.
void requireWritableFolder(const std::string& option, const std::string& path);
