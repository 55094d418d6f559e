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

// How to run it, beyond the arguments.
struct RunSettings {
    std::string input = "/dev/null";  // standard input
    long dataLimitBytes = 0;          // RLIMIT_DATA for the program (heap and private maps); 0: none
    // A descriptor the program gets as its standard output (a pipe's write
    // end, say) instead of the file collected into ModhostRun::out; -1: none.
    int output = -1;
};

// The program is MODHOST_PROGRAM, or the one the environment variable
// MODHOST_UNDER_TEST names (to run these tests against another build).
ModhostRun runModhost(const std::vector<std::string>& arguments, const RunSettings& settings = {});
// The same in two steps, for a test that acts while the program runs.
struct StartedModhost {
    int pid = -1;        // -1 when it could not be started
    std::string folder;  // where its standard output and error go
};
StartedModhost startModhost(const std::vector<std::string>& arguments, const RunSettings& settings = {});
ModhostRun finishModhost(const StartedModhost& started);
// The path of the program runModhost runs.
std::string modhostProgram();

// Paths of the built plug-ins and the broken test plug-ins.
std::string pluginPath(const std::string& file);  // e.g. "libwavebank.so"
std::string brokenPath(const std::string& name);  // e.g. "wrong_magic"
// A fresh, empty folder for one test's files.
std::string freshFolder(const std::string& name);
