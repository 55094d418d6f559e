// PrivateServer: a JACK server of the test's own, on the dummy driver (no
// sound hardware), in non-real-time synchronous mode, under a name no
// other test shares; every JACK client of this process and of the programs
// it starts finds it through JACK_DEFAULT_SERVER.
//
// Synchronous mode makes the server wait for every client in each period,
// so a busy machine slows the run down instead of skipping a client's
// period: the frames of every client stay in step, which the bit-for-bit
// comparisons rely on.
//
// The server dies with the test process (parent-death signal) and is
// stopped by the destructor: it never outlives the test, however it ends.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

class PrivateServer {
public:
    // Starts jackd and waits until it takes clients; ADD_FAILURE and
    // running() false when it does not within a few seconds.
    explicit PrivateServer(int period, int rate = 48000);
    ~PrivateServer();
    PrivateServer(const PrivateServer&) = delete;
    PrivateServer& operator=(const PrivateServer&) = delete;

    bool running() const { return pid_ > 0; }
    const std::string& name() const { return name_; }
    const std::string& log() const { return logPath_; }

private:
    bool start(std::vector<std::string> argv, std::string& problem);
    void stop();

    std::string name_;
    std::string logPath_;
    pid_t pid_ = -1;
};
