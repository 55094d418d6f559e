// BackgroundRun: `modhost` started without waiting for it, so that the test
// can patch and record it while it plays; wait() collects it.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

#include "run_modhost.h"

class BackgroundRun {
public:
    explicit BackgroundRun(const std::vector<std::string>& arguments);
    // Kills a run that was not waited for.
    ~BackgroundRun();
    BackgroundRun(const BackgroundRun&) = delete;
    BackgroundRun& operator=(const BackgroundRun&) = delete;

    bool started() const { return pid_ > 0; }
    // Sends SIGTERM (as a user's kill would).
    void terminate();
    // False when it is gone already.
    bool alive();
    // Waits at most `seconds`, then kills it (exitCode -1).
    ModhostRun wait(double seconds);

private:
    std::string outPath_, errPath_;
    pid_t pid_ = -1;
    int status_ = -1;
};
