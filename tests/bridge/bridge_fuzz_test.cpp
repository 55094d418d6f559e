// modhost fuzz on a DLL: the workers run their cases in bridge processes
// and report as the forked workers do for a .so; a crash ends one bridge
// and a new one takes up the next case.
#include <gtest/gtest.h>

#include <filesystem>

#include "run_modhost.h"
#include "windows_builds.h"

namespace {

TEST(BridgeFuzz, BothDllsRunCleanInBothWordSizes) {
    for (const std::string& preset : windowsPresets())
        for (const char* dll : {"wavebank.dll", "beatdelay.dll"}) {
            SCOPED_TRACE(preset + "/" + dll);
            const std::string library = windowsPluginPath(preset, dll);
            const ModhostRun run = runModhost({"fuzz", library, "--seconds", "1", "-j", "2", "--seed", "7",
                                               "--findings", freshFolder("bridge-fuzz")});
            EXPECT_EQ(run.exitCode, 0) << run.out << run.err;
            const std::string generation = std::string(dll) == "wavebank.dll" ? "newer" : "older";
            EXPECT_NE(run.out.find(library + " (" + generation + " generation): "), std::string::npos) << run.out;
            EXPECT_NE(run.out.find("0 finding(s), 0 worker restart(s)"), std::string::npos) << run.out;
            EXPECT_EQ(run.out.find(" 0 executions"), std::string::npos) << run.out;
        }
}

// --reproduce generates the same case from the pins the bridge reads as
// from the Linux build's, and runs it in a bridge.
TEST(BridgeFuzz, ReproduceRunsTheSameCase) {
    const ModhostRun linux = runModhost({"fuzz", linuxTwinPath("wavebank.dll"), "--reproduce", "5"});
    ASSERT_EQ(linux.exitCode, 0) << linux.err;
    const std::string calls = linux.out.substr(linux.out.find("seed 5: "));
    for (const std::string& preset : windowsPresets()) {
        SCOPED_TRACE(preset);
        const ModhostRun run = runModhost({"fuzz", windowsPluginPath(preset, "wavebank.dll"), "--reproduce", "5"});
        EXPECT_EQ(run.exitCode, 0) << run.err;
        EXPECT_NE(run.out.find(calls), std::string::npos) << run.out << "\nLinux:\n" << linux.out;
    }
}

// A crash in process is a finding named by its exception, and its seed
// shrinks as the Linux build's does. (Whether a new bridge starts after it
// depends on how much of the second is left: the session code that starts
// it is the one the Linux fuzz tests hold.)
TEST(BridgeFuzz, ACrashIsAFindingNamedByItsException) {
    for (const std::string& preset : windowsPresets()) {
        const std::string dll = windowsPluginPath(preset, "broken/broken_crash_in_process.dll");
        SCOPED_TRACE(preset);
        const ModhostRun run =
            runModhost({"fuzz", dll, "--seconds", "1", "--seed", "7", "--findings", freshFolder("bridge-fuzz")});
        EXPECT_EQ(run.exitCode, 1) << run.out << run.err;
        EXPECT_NE(run.out.find("FINDING  crash: the process died of access violation"), std::string::npos) << run.out;

        // The finding's seed shrinks to the sequence the Linux build's does.
        const std::size_t at = run.out.find("--reproduce ");
        ASSERT_NE(at, std::string::npos) << run.out;
        const std::string seed = run.out.substr(at + 12, run.out.find('\n', at) - at - 12);
        const ModhostRun windows = runModhost({"fuzz", dll, "--reproduce", seed});
        const ModhostRun linux = runModhost({"fuzz", brokenPath("crash_in_process"), "--reproduce", seed});
        EXPECT_EQ(windows.exitCode, 1) << windows.out << windows.err;
        const auto sequence = [](const std::string& out) {
            const std::size_t from = out.find("shortest failing sequence");
            return out.substr(from, out.find("<-", from) - from);
        };
        EXPECT_EQ(sequence(windows.out), sequence(linux.out)) << windows.out << "\nLinux:\n" << linux.out;
    }
}

// A warning's seed reproduces the warning in a bridge too, shrunk to the
// sequence the Linux build's is.
TEST(BridgeFuzz, AWarningsSeedReproducesTheWarning) {
    const ModhostRun session = runModhost({"fuzz", brokenPath("nan_output"), "--seconds", "0.5", "--seed", "1",
                                           "--findings", freshFolder("bridge-fuzz")});
    const std::size_t at = session.out.find("--reproduce ");
    ASSERT_NE(at, std::string::npos) << session.out;
    const std::string seed = session.out.substr(at + 12, session.out.find('\n', at) - at - 12);
    const ModhostRun linux = runModhost({"fuzz", brokenPath("nan_output"), "--reproduce", seed});
    ASSERT_EQ(linux.exitCode, 0) << linux.out << linux.err;
    const std::size_t from = linux.out.find("warning: ");
    ASSERT_NE(from, std::string::npos) << linux.out;
    for (const std::string& preset : windowsPresets()) {
        SCOPED_TRACE(preset);
        const ModhostRun run =
            runModhost({"fuzz", windowsPluginPath(preset, "broken/broken_nan_output.dll"), "--reproduce", seed});
        EXPECT_EQ(run.exitCode, 0) << run.out << run.err;
        EXPECT_NE(run.out.find(linux.out.substr(from)), std::string::npos) << run.out << "\nLinux:\n" << linux.out;
    }
}

}  // namespace
