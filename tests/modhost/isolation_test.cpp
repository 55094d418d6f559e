// modhost runs plug-in code where its faults can be seen: a plug-in that
// crashes, hangs or ends the process costs info, render and bench their result
// (exit status 4, naming the signal and the call), never modhost itself;
// and stopping modhost stops what it started.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "run_modhost.h"

namespace {

// A sanitizer catches the crash itself and ends the process with status 1
// after its report; modhost then says that, not the signal.
constexpr bool kSanitized = MODHOST_SANITIZED == 1;
const char* const kCrashed = kSanitized ? "ended the process itself (exit status 1)" : "crashed: signal 11";

struct FaultCase {
    const char* plugin;
    std::vector<std::string> extra;  // more arguments
    std::vector<const char*> said;   // in the message, all of them
};

TEST(ModhostIsolation, FaultsOfThePluginEndInfoAndRenderWithExitStatus4) {
    const FaultCase cases[] = {
        {"crash_in_create", {}, {kCrashed, "makeModule"}},
        {"exit_at_load", {}, {"ended the process itself (exit status 0)", "loading the library"}},
        {"legacy_hang_in_main", {"--timeout", "0.5"}, {"did not return within 0.5 s (--timeout)", "main"}},
    };
    for (const FaultCase& c : cases) {
        SCOPED_TRACE(c.plugin);
        const std::string wav = freshFolder("isolation") + "/out.wav";
        std::vector<std::string> info = {"info", brokenPath(c.plugin)};
        std::vector<std::string> render = {"render", brokenPath(c.plugin), "-o", wav};
        info.insert(info.end(), c.extra.begin(), c.extra.end());
        render.insert(render.end(), c.extra.begin(), c.extra.end());
        for (const auto& args : {info, render}) {
            SCOPED_TRACE(args[0]);
            const ModhostRun run = runModhost(args);
            EXPECT_EQ(run.exitCode, 4) << run.err;
            for (const char* text : c.said) EXPECT_NE(run.err.find(text), std::string::npos) << run.err;
            EXPECT_TRUE(run.out.empty()) << run.out;
        }
        EXPECT_FALSE(std::filesystem::exists(wav));
    }
}

// bench runs the plug-in where render does: a fault while it describes
// itself or while it is measured ends bench with exit status 4 naming the
// call, never modhost. A hang while measured is seen although bench reads
// no clock per call (hang_on_seven never returns from a block of 7).
TEST(ModhostIsolation, FaultsOfThePluginEndBenchWithExitStatus4NamingTheCall) {
    const FaultCase cases[] = {
        {"crash_in_process", {}, {kCrashed, "in process (samples 1024 to 1279)"}},
        {"crash_in_create", {}, {kCrashed, "makeModule"}},
        {"exit_at_load", {}, {"ended the process itself (exit status 0)", "loading the library"}},
        {"hang_on_seven",
         {"--block", "7", "--timeout", "1"},
         {"did not return within 1 s (--timeout)", "in process (samples 0 to 6)"}},
        {"legacy_hang_in_main", {"--timeout", "0.5"}, {"did not return within 0.5 s (--timeout)", "main"}},
    };
    for (const FaultCase& c : cases) {
        SCOPED_TRACE(c.plugin);
        std::vector<std::string> bench = {"bench", brokenPath(c.plugin), "--seconds", "0.1", "--runs", "1", "--json"};
        bench.insert(bench.end(), c.extra.begin(), c.extra.end());
        const ModhostRun run = runModhost(bench);
        EXPECT_EQ(run.exitCode, 4) << run.err;
        for (const char* text : c.said) EXPECT_NE(run.err.find(text), std::string::npos) << run.err;
        EXPECT_TRUE(run.out.empty()) << run.out;
    }
}

TEST(ModhostIsolation, ValidateTellsALibraryThatEndsTheProcessAtLoadInTheSameWords) {
    const ModhostRun validate = runModhost({"validate", brokenPath("exit_at_load")});
    const ModhostRun info = runModhost({"info", brokenPath("exit_at_load")});
    EXPECT_EQ(validate.exitCode, 4) << validate.err;
    EXPECT_EQ(validate.err, info.err);
}

TEST(ModhostIsolation, ACrashWhileRenderingNamesTheBlockAndLeavesNoFile) {
    const std::string folder = freshFolder("isolation");
    const std::string wav = folder + "/out.wav";
    const ModhostRun run = runModhost({"render", brokenPath("crash_in_process"), "-o", wav, "--block", "256"});
    EXPECT_EQ(run.exitCode, 4) << run.err;
    EXPECT_NE(run.err.find(kCrashed), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("in process (samples 1024 to 1279)"), std::string::npos) << run.err;
    EXPECT_TRUE(std::filesystem::is_empty(folder)) << "a file was left behind";
}

// The children of `parent`, from /proc.
std::vector<pid_t> childrenOf(pid_t parent) {
    std::vector<pid_t> found;
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
        const std::string name = entry.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        std::ifstream status(entry.path() / "status");
        for (std::string line; std::getline(status, line);) {
            if (line.rfind("PPid:", 0) != 0) continue;
            if (std::stol(line.substr(5)) == parent) found.push_back(std::stoi(name));
            break;
        }
    }
    return found;
}

// Alive and not a zombie waiting to be reaped.
bool running(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("State:", 0) == 0) return line.find('Z') == std::string::npos;
    return false;
}

bool allGone(const std::vector<pid_t>& pids) {
    for (int i = 0; i < 100; ++i) {
        bool gone = true;
        for (const pid_t pid : pids) gone = gone && !running(pid);
        if (gone) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
}

TEST(ModhostIsolation, StoppingValidateStopsTheRunningCheck) {
    for (const int signal : {SIGTERM, SIGINT, SIGHUP, SIGKILL}) {
        SCOPED_TRACE(strsignal(signal));
        ModhostProcess validate({"validate", brokenPath("legacy_hang_in_main"), "--seed", "1"});
        ASSERT_TRUE(validate.started());
        const pid_t validator = validate.pid();
        // Wait for a check that hangs in main: a child still there 300 ms on
        // (the quick checks before it come and go by themselves).
        std::vector<pid_t> checks;
        for (int i = 0; i < 50 && checks.empty(); ++i) {
            const std::vector<pid_t> before = childrenOf(validator);
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            for (const pid_t child : childrenOf(validator))
                if (std::find(before.begin(), before.end(), child) != before.end()) checks.push_back(child);
        }
        ASSERT_FALSE(checks.empty()) << "no check hung";
        validate.signal(signal);
        (void)validate.wait();
        EXPECT_TRUE(allGone(checks)) << "a check outlived the validator";
        for (const pid_t check : checks) kill(check, SIGKILL);  // never leave one behind
    }
}

TEST(ModhostIsolation, StoppingARenderStopsItAndRemovesItsPartialFile) {
    for (const int signal : {SIGTERM, SIGINT}) {
        SCOPED_TRACE(strsignal(signal));
        const std::string folder = freshFolder("isolation");
        ModhostProcess render({"render", pluginPath("libbeatdelay.so"), "-o", folder + "/long.wav", "--seconds", "3600",
                               "--pin", "BPM=120"});
        ASSERT_TRUE(render.started());
        std::vector<pid_t> children;
        for (int i = 0; i < 500 && children.empty(); ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
            children = childrenOf(render.pid());
        }
        ASSERT_FALSE(children.empty()) << "the render's child never started";
        render.signal(signal);
        const ModhostRun ended = render.wait();
        EXPECT_EQ(ended.signal, signal) << "exit status " << ended.exitCode;
        EXPECT_TRUE(allGone(children)) << "the rendering child outlived modhost";
        for (const pid_t child : children) kill(child, SIGKILL);
        EXPECT_TRUE(std::filesystem::is_empty(folder)) << "a partial file was left behind";
    }
}

}  // namespace
