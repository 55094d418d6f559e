// Runs the modhost program the tests are about, as a user would, and
// collects its exit status and both output streams.
#pragma once

#include <string>
#include <vector>

struct ModhostRun {
    int exitCode = -1;  // -1 when it died of a signal
    std::string out;    // standard output
    std::string err;    // standard error
};

ModhostRun runModhost(const std::vector<std::string>& arguments);

// Paths of the built plug-ins and the broken test plug-ins.
std::string pluginPath(const std::string& file);  // e.g. "libwavebank.so"
std::string brokenPath(const std::string& name);  // e.g. "wrong_magic"
// A fresh, empty folder for one test's files.
std::string freshFolder(const std::string& name);
