// Running an external tool with an argument vector (posix_spawnp), never
// through a shell, so no file name is ever parsed as shell syntax.
#pragma once

#include <string>
#include <vector>

struct SpawnResult {
    bool started = false;  // false: the program was not found or could not run
    int exitStatus = -1;   // its exit status, or -1 when it died of a signal
    std::string error;     // why it did not start
};

// Runs argv[0] (looked up in PATH) with standard input from /dev/null and
// standard output and error appended to `logPath`, and waits for it.
SpawnResult spawnAndWait(const std::vector<std::string>& argv, const std::string& logPath);
