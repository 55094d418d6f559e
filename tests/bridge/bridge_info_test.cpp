// modhost info on a DLL: the description read through the bridge is the
// one the Linux build of the same plug-in gives, in both word sizes.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "run_modhost.h"
#include "windows_builds.h"

namespace {

TEST(BridgeInfo, DescriptionEqualsTheLinuxBuilds) {
    for (const std::string& preset : windowsPresets())
        for (const char* dll : {"wavebank.dll", "beatdelay.dll"}) {
            SCOPED_TRACE(preset + "/" + dll);
            const ModhostRun windows = runModhost({"info", windowsPluginPath(preset, dll), "--json"});
            ASSERT_EQ(windows.exitCode, 0) << windows.err;
            const ModhostRun linux = runModhost({"info", linuxTwinPath(dll), "--json"});
            ASSERT_EQ(linux.exitCode, 0) << linux.err;
            nlohmann::json a = nlohmann::json::parse(windows.out), b = nlohmann::json::parse(linux.out);
            EXPECT_EQ(a["file"], windowsPluginPath(preset, dll));
            a.erase("file");
            b.erase("file");
            a.erase("bridge");  // which bridge ran it (bridge_location_test.cpp)
            EXPECT_EQ(a, b);
        }
}

TEST(BridgeInfo, TimelineTemplateEqualsTheLinuxBuilds) {
    for (const std::string& preset : windowsPresets())
        for (const char* dll : {"wavebank.dll", "beatdelay.dll"}) {
            SCOPED_TRACE(preset + "/" + dll);
            const std::string path = windowsPluginPath(preset, dll);
            const ModhostRun windows = runModhost({"timeline-template", path});
            ASSERT_EQ(windows.exitCode, 0) << windows.err;
            // The same template but for the file it names.
            std::string linux = runModhost({"timeline-template", linuxTwinPath(dll)}).out;
            const std::size_t at = linux.find(linuxTwinPath(dll));
            ASSERT_NE(at, std::string::npos);
            EXPECT_EQ(windows.out, linux.replace(at, linuxTwinPath(dll).size(), path));
        }
}

// play runs the plug-in on the sound server's thread in modhost's own
// process, where a DLL cannot run: it says so before it looks for a server.
TEST(BridgeInfo, PlayRefusesADll) {
    const std::string dll = windowsPluginPath("win64", "wavebank.dll");
    const ModhostRun run = runModhost({"play", dll, "--seconds", "1"});
    EXPECT_EQ(run.exitCode, 3) << run.err;
    EXPECT_NE(run.err.find(dll + ": a 64-bit Windows DLL (x86_64)"), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("load the Linux build of the plug-in (.so)"), std::string::npos) << run.err;
}

TEST(BridgeInfo, WithoutWineTheUserLearnsWhatToInstall) {
    // A PATH without Wine on it.
    const std::string path = getenv("PATH");
    setenv("PATH", "/nonexistent", 1);
    const ModhostRun run = runModhost({"info", windowsPluginPath("win32", "wavebank.dll")});
    setenv("PATH", path.c_str(), 1);
    EXPECT_EQ(run.exitCode, 3);
    EXPECT_NE(run.err.find("Wine is not installed"), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("wine32:i386"), std::string::npos) << run.err;
}

}  // namespace
