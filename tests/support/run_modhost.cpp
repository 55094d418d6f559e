#include "run_modhost.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>
#include <utility>

extern char** environ;

namespace {

std::string slurp(const std::string& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

}  // namespace

std::string modhostProgram() {
    const char* other = std::getenv("MODHOST_UNDER_TEST");
    return other != nullptr && *other != '\0' ? std::string(other) : std::string(MODHOST_PROGRAM);
}

ModhostProcess::ModhostProcess(const std::vector<std::string>& arguments, const RunSettings& settings)
    : folder_(freshFolder("run")) {
    const std::string outPath = folder_ + "/stdout", errPath = folder_ + "/stderr";
    std::vector<std::string> argv = {modhostProgram()};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    std::vector<char*> args;
    for (std::string& arg : argv) args.push_back(arg.data());
    args.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, settings.input.c_str(), O_RDONLY, 0);
    if (settings.output >= 0)
        posix_spawn_file_actions_adddup2(&actions, settings.output, 1);
    else
        posix_spawn_file_actions_addopen(&actions, 1, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    pid_t child = 0;
    // The limit is inherited at spawn; this process gets its own back after.
    rlimit saved{};
    getrlimit(RLIMIT_DATA, &saved);
    if (settings.dataLimitBytes > 0) {
        rlimit limited = saved;
        limited.rlim_cur = static_cast<rlim_t>(settings.dataLimitBytes);
        setrlimit(RLIMIT_DATA, &limited);
    }
    const int spawned = posix_spawn(&child, args[0], &actions, nullptr, args.data(), environ);
    if (settings.dataLimitBytes > 0) setrlimit(RLIMIT_DATA, &saved);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned == 0) pid_ = child;
}

ModhostProcess::~ModhostProcess() {
    if (pid_ > 0) (void)wait(0.0);
}

ModhostProcess::ModhostProcess(ModhostProcess&& other) noexcept
    : folder_(std::move(other.folder_)), pid_(std::exchange(other.pid_, -1)), status_(other.status_) {}

ModhostProcess& ModhostProcess::operator=(ModhostProcess&& other) noexcept {
    if (this != &other) {
        if (pid_ > 0) (void)wait(0.0);
        folder_ = std::move(other.folder_);
        pid_ = std::exchange(other.pid_, -1);
        status_ = other.status_;
    }
    return *this;
}

void ModhostProcess::signal(int number) {
    if (pid_ > 0) kill(pid_, number);
}

void ModhostProcess::terminate() { signal(SIGTERM); }

bool ModhostProcess::alive() {
    if (pid_ <= 0) return false;
    if (waitpid(pid_, &status_, WNOHANG) != pid_) return true;
    pid_ = 0;
    return false;
}

ModhostRun ModhostProcess::wait() {
    if (pid_ > 0) {
        while (waitpid(pid_, &status_, 0) < 0 && errno == EINTR) {}
        pid_ = 0;
    }
    return collect();
}

ModhostRun ModhostProcess::wait(double seconds) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (alive() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    if (pid_ > 0) {
        kill(pid_, SIGKILL);
        while (waitpid(pid_, &status_, 0) < 0 && errno == EINTR) {}
        pid_ = 0;
    }
    return collect();
}

ModhostRun ModhostProcess::collect() {
    ModhostRun run;
    if (pid_ == 0) {
        run.exitCode = WIFEXITED(status_) ? WEXITSTATUS(status_) : -1;
        run.signal = WIFSIGNALED(status_) ? WTERMSIG(status_) : 0;
    }
    run.out = slurp(folder_ + "/stdout");
    run.err = slurp(folder_ + "/stderr");
    return run;
}

ModhostRun runModhost(const std::vector<std::string>& arguments, const RunSettings& settings) {
    return ModhostProcess(arguments, settings).wait();
}

std::string pluginPath(const std::string& file) { return std::string(MODHOST_PLUGIN_DIR) + "/" + file; }

std::string brokenPath(const std::string& name) {
    return std::string(MODHOST_BROKEN_DIR) + "/libbroken_" + name + ".so";
}

namespace {

// Every test folder lives under one folder per test process, removed at exit.
const std::filesystem::path& testRoot() {
    static const std::filesystem::path root = [] {
        const auto path = std::filesystem::temp_directory_path() / ("modhost-test-" + std::to_string(getpid()));
        std::atexit([] {
            std::error_code ignored;
            std::filesystem::remove_all(testRoot(), ignored);
        });
        return path;
    }();
    return root;
}

}  // namespace

std::string freshFolder(const std::string& name) {
    static int serial = 0;
    const std::filesystem::path folder = testRoot() / (name + "-" + std::to_string(++serial));
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    return folder.string();
}
