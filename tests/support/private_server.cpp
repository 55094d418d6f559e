#include "private_server.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <jack/jack.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <thread>
#include <vector>

namespace {

void quiet(const char*) {}

bool serverAnswers() {
    jack_status_t status{};
    jack_client_t* probe = jack_client_open("probe", JackNoStartServer, &status);
    if (probe == nullptr) return false;
    jack_client_close(probe);
    return true;
}

}  // namespace

PrivateServer::PrivateServer(int period, int rate) {
    name_ = "pinworks-test-" + std::to_string(getpid());
    logPath_ = "/tmp/" + name_ + ".log";
    setenv("JACK_DEFAULT_SERVER", name_.c_str(), 1);
    // No desktop session to ask for the sound device, and none needed.
    setenv("JACK_NO_AUDIO_RESERVATION", "1", 1);
    jack_set_error_function(quiet);
    jack_set_info_function(quiet);

    const std::string periodText = std::to_string(period), rateText = std::to_string(rate);
    std::vector<std::string> argv = {
        "jackd",  "--no-realtime", "--sync",   "--timeout", "10000",     "--name", name_,        "-d", "dummy",
        "--rate", rateText,        "--period", periodText,  "--capture", "2",      "--playback", "2"};
    // Servers starting at the same moment on one machine can race for
    // JACK's shared metadata store, and the loser exits at once: try again.
    std::string problem;
    for (int attempt = 0; attempt < 3; ++attempt) {
        if (start(argv, problem)) return;
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
    }
    ADD_FAILURE() << problem << ", see " << logPath_;
}

bool PrivateServer::start(std::vector<std::string> argv, std::string& problem) {
    const pid_t parent = getpid();
    pid_ = fork();
    if (pid_ == 0) {
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (getppid() != parent) _exit(127);
        const int log = open(logPath_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (log >= 0) {
            dup2(log, 1);
            dup2(log, 2);
        }
        std::vector<char*> args;
        for (std::string& arg : argv) args.push_back(arg.data());
        args.push_back(nullptr);
        execvp("jackd", args.data());
        _exit(127);
    }
    if (pid_ < 0) {
        problem = "fork failed";
        return false;
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < deadline) {
        int status = 0;
        if (waitpid(pid_, &status, WNOHANG) == pid_) {
            pid_ = -1;
            problem = "jackd exited at once (status " + std::to_string(status) + ")";
            return false;
        }
        if (serverAnswers()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    stop();
    problem = "jackd did not take clients within 10 s";
    return false;
}

PrivateServer::~PrivateServer() {
    stop();
    // The log is kept for a run that failed.
    if (!::testing::UnitTest::GetInstance()->Failed()) unlink(logPath_.c_str());
}

void PrivateServer::stop() {
    if (pid_ <= 0) return;
    kill(pid_, SIGTERM);
    for (int i = 0; i < 100; ++i) {
        if (waitpid(pid_, nullptr, WNOHANG) == pid_) {
            pid_ = -1;
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
    pid_ = -1;
}
