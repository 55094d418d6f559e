#include "background_run.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

extern char** environ;

namespace {

std::string slurp(const std::string& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

}  // namespace

BackgroundRun::BackgroundRun(const std::vector<std::string>& arguments) {
    const std::string folder = freshFolder("background");
    outPath_ = folder + "/stdout";
    errPath_ = folder + "/stderr";
    std::vector<std::string> argv = {MODHOST_PROGRAM};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    std::vector<char*> args;
    for (std::string& arg : argv) args.push_back(arg.data());
    args.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, outPath_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, 2, errPath_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (posix_spawn(&pid_, args[0], &actions, nullptr, args.data(), environ) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
}

BackgroundRun::~BackgroundRun() {
    if (pid_ > 0) (void)wait(0.0);
}

void BackgroundRun::terminate() {
    if (pid_ > 0) kill(pid_, SIGTERM);
}

bool BackgroundRun::alive() {
    if (pid_ <= 0) return false;
    if (waitpid(pid_, &status_, WNOHANG) != pid_) return true;
    pid_ = 0;
    return false;
}

ModhostRun BackgroundRun::wait(double seconds) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (alive() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    ModhostRun run;
    if (pid_ > 0) {
        kill(pid_, SIGKILL);
        waitpid(pid_, &status_, 0);
        pid_ = 0;
        run.exitCode = -1;
    } else if (pid_ == 0) {
        run.exitCode = WIFEXITED(status_) ? WEXITSTATUS(status_) : -1;
    }
    run.out = slurp(outPath_);
    run.err = slurp(errPath_);
    return run;
}
