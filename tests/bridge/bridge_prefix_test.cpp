// The Wine prefixes: modhost says on standard error when it makes one (the
// first use of a DLL of a word size waits about 10 s for it, and it takes
// hundreds of megabytes), and `modhost bridge` shows them and --clean
// removes them. A stand-in for Wine, whose wineboot makes a small prefix,
// keeps these cases fast: what they test is modhost's part.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/file.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <thread>

#include "run_modhost.h"
#include "windows_builds.h"

namespace {

namespace fs = std::filesystem;

// A cache folder of its own and a stand-in for Wine on PATH: wineboot makes
// a prefix of one file; wine runs nothing, but leaves a "server" that, as
// Wine's does, outlives its program by a while and then writes into the
// prefix (its pid in the file beside the prefix, ".server"); and
// wineserver --wait waits for that server to end.
class BridgePrefix : public ::testing::Test {
protected:
    void SetUp() override {
        root_ = freshFolder("bridge-prefix");
        cache_ = root_ + "/cache";
        const std::string tools = root_ + "/wine";
        fs::create_directories(tools);
        writeScript(tools + "/wine",
                    "#!/bin/sh\n"
                    "( sleep 1; mkdir -p \"$WINEPREFIX\" && echo saved > \"$WINEPREFIX/user.reg\" ) >/dev/null 2>&1 &\n"
                    "echo $! > \"$WINEPREFIX.server\"\n"
                    "exit 1\n");
        writeScript(tools + "/wineboot",
                    "#!/bin/sh\nmkdir -p \"$WINEPREFIX/drive_c\" && head -c 5000000 /dev/zero > "
                    "\"$WINEPREFIX/drive_c/system.bin\"\n");
        writeScript(tools + "/wineserver",
                    "#!/bin/sh\n"
                    "[ \"$1\" = --wait ] && [ -f \"$WINEPREFIX.server\" ] || exit 0\n"
                    "while kill -0 \"$(cat \"$WINEPREFIX.server\")\" 2>/dev/null; do sleep 0.05; done\n");
        if (const char* old = getenv("XDG_CACHE_HOME")) oldCache_ = old;
        oldPath_ = getenv("PATH");
        setenv("XDG_CACHE_HOME", cache_.c_str(), 1);
        setenv("PATH", (tools + ":" + oldPath_).c_str(), 1);
    }
    void TearDown() override {
        setenv("PATH", oldPath_.c_str(), 1);
        setenv("XDG_CACHE_HOME", oldCache_.c_str(), 1);
    }

    static void writeScript(const std::string& path, const std::string& text) {
        std::ofstream(path) << text;
        fs::permissions(path, fs::perms::owner_all);
    }

    std::string prefix(const std::string& preset) const { return cache_ + "/modhost/wine-" + preset; }

    // Waits (up to 5 s) until the stand-in server of the prefix has ended.
    void awaitServer(const std::string& preset) const {
        std::ifstream file(prefix(preset) + ".server");
        pid_t server = 0;
        if (!(file >> server) || server <= 0) return;
        for (int i = 0; i < 100 && kill(server, 0) == 0; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }

    std::string root_, cache_, oldCache_, oldPath_;
};

TEST_F(BridgePrefix, MakingAPrefixIsSaidOnceWithWhereAndHowBig) {
    const std::string dll = windowsPluginPath("win64", "wavebank.dll");
    const ModhostRun first = runModhost({"info", dll});
    EXPECT_NE(first.err.find("modhost: making the Wine prefix for 64-bit DLLs in " + prefix("win64") +
                             ", once (about 10 s and 1.3 GB; modhost bridge --clean removes it)\n"),
              std::string::npos)
        << first.err;
    EXPECT_TRUE(fs::exists(prefix("win64") + "/drive_c/system.bin"));
    const ModhostRun again = runModhost({"info", dll});
    EXPECT_EQ(again.err.find("Wine prefix"), std::string::npos) << again.err;
}

// Another modhost making the prefix holds its lock: this one says what it
// waits for, then goes on.
TEST_F(BridgePrefix, WaitingForAnotherModhostIsSaid) {
    fs::create_directories(cache_ + "/modhost");
    const int lock = open((prefix("win64") + ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    ASSERT_GE(lock, 0);
    ASSERT_EQ(flock(lock, LOCK_EX), 0);
    auto run = std::async(std::launch::async, [dll = windowsPluginPath("win64", "wavebank.dll")] {
        return runModhost({"info", dll});
    });
    EXPECT_EQ(run.wait_for(std::chrono::milliseconds(500)), std::future_status::timeout);
    flock(lock, LOCK_UN);
    close(lock);
    const ModhostRun waited = run.get();
    EXPECT_NE(waited.err.find("modhost: waiting for another modhost to make the Wine prefix " + prefix("win64") + "\n"),
              std::string::npos)
        << waited.err;
    EXPECT_NE(waited.err.find("making the Wine prefix"), std::string::npos) << waited.err;
}

TEST_F(BridgePrefix, BridgeShowsThePrefixesAndCleanRemovesThemOnly) {
    ASSERT_NE(runModhost({"info", windowsPluginPath("win64", "wavebank.dll")}).exitCode, -1);
    // A prefix links its drives to folders outside it: those stay.
    const std::string outside = root_ + "/outside";
    fs::create_directories(outside);
    std::ofstream(outside + "/keep.txt") << "mine\n";
    fs::create_directories(prefix("win64") + "/dosdevices");
    fs::create_directory_symlink(outside, prefix("win64") + "/dosdevices/z:");

    const ModhostRun shown = runModhost({"bridge"});
    ASSERT_EQ(shown.exitCode, 0) << shown.err;
    EXPECT_NE(shown.out.find("  prefix:  " + prefix("win64") + " (5 MB)\n"), std::string::npos) << shown.out;
    EXPECT_NE(shown.out.find("  prefix:  " + prefix("win32") + " (not made yet"), std::string::npos) << shown.out;
    EXPECT_NE(shown.out.find("64-bit DLLs:\n  bridge:  "), std::string::npos) << shown.out;

    const ModhostRun clean = runModhost({"bridge", "--clean"});
    ASSERT_EQ(clean.exitCode, 0) << clean.err;
    EXPECT_NE(clean.out.find("removed the Wine prefix " + prefix("win64") + " (5 MB)\n"), std::string::npos)
        << clean.out;
    EXPECT_NE(clean.out.find("no Wine prefix " + prefix("win32") + "\n"), std::string::npos) << clean.out;
    EXPECT_FALSE(fs::exists(prefix("win64")));
    EXPECT_FALSE(fs::exists(prefix("win64") + ".lock"));
    EXPECT_FALSE(fs::exists(prefix("win64") + ".log"));
    EXPECT_TRUE(fs::exists(outside + "/keep.txt"));
    // The prefix's server ended before the prefix was removed: it wrote
    // nothing into it afterwards.
    awaitServer("win64");
    EXPECT_FALSE(fs::exists(prefix("win64")));

    // The next use makes it again, and says so.
    const ModhostRun next = runModhost({"info", windowsPluginPath("win64", "wavebank.dll")});
    EXPECT_NE(next.err.find("making the Wine prefix"), std::string::npos) << next.err;
}

TEST(BridgeCommand, HelpNamesClean) {
    const ModhostRun help = runModhost({"bridge", "--help"});
    EXPECT_EQ(help.exitCode, 0) << help.err;
    EXPECT_NE(help.out.find("--clean"), std::string::npos) << help.out;
    const ModhostRun top = runModhost({"--help"});
    EXPECT_NE(top.out.find("bridge"), std::string::npos) << top.out;
}

}  // namespace
