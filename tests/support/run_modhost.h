// Runs the modhost program the tests are about, as a user would, and
// collects its exit status and both output streams: the one program
// spawner of the tests.
#pragma once

#include <string>
#include <vector>

struct ModhostRun {
    int exitCode = -1;  // -1 when it died of a signal or was never started
    int signal = 0;     // the signal that ended it; 0 when it exited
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

// ModhostProcess: one modhost started and not yet waited for, so that a
// test can act while it runs (patch it, signal it, look at its children);
// wait() collects it. Its standard output and error go to files of a fresh
// folder, read when it has ended. The one place the tests start a program
// of ours.
class ModhostProcess {
public:
    explicit ModhostProcess(const std::vector<std::string>& arguments, const RunSettings& settings = {});
    // Kills and reaps a process that was not waited for.
    ~ModhostProcess();
    ModhostProcess(ModhostProcess&& other) noexcept;
    ModhostProcess& operator=(ModhostProcess&& other) noexcept;
    ModhostProcess(const ModhostProcess&) = delete;
    ModhostProcess& operator=(const ModhostProcess&) = delete;

    bool started() const { return pid_ > 0; }
    // Its process id while it runs; -1 when it could not be started, 0 once
    // it has been reaped.
    int pid() const { return pid_; }
    // Sends `signal` (SIGTERM: as a user's kill would).
    void signal(int number);
    void terminate();
    // False once it has ended.
    bool alive();
    // Waits for it to end.
    ModhostRun wait();
    // Waits at most `seconds`, then kills it (exitCode -1, signal SIGKILL).
    ModhostRun wait(double seconds);

private:
    ModhostRun collect();

    std::string folder_;  // where its standard output and error go
    int pid_ = -1;
    int status_ = 0;  // waitpid's status once reaped
};

// The program is MODHOST_PROGRAM, or the one the environment variable
// MODHOST_UNDER_TEST names (to run these tests against another build).
// Runs it to its end.
ModhostRun runModhost(const std::vector<std::string>& arguments, const RunSettings& settings = {});
// The path of the program runModhost runs.
std::string modhostProgram();

// Paths of the built plug-ins and the broken test plug-ins.
std::string pluginPath(const std::string& file);  // e.g. "libwavebank.so"
std::string brokenPath(const std::string& name);  // e.g. "wrong_magic"
// A fresh, empty folder for one test's files.
std::string freshFolder(const std::string& name);
