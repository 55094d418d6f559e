// Which bridge program a modhost runs: its own (next to it, or installed at
// ../libexec/pinworks), and the Windows build trees' only when it runs from
// a build tree; `info` names the one it used. A copy of modhost taken
// elsewhere must never run, without a word, the bridges of the tree it was
// built in, which may be of another build by then.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <nlohmann/json.hpp>

#include "run_modhost.h"
#include "windows_builds.h"

namespace {

namespace fs = std::filesystem;

const char* programOf(const std::string& preset) {
    return preset == "win32" ? "modhost-bridge32.exe" : "modhost-bridge64.exe";
}

// Runs the modhost at `program` instead of the build tree's, without
// MODHOST_BRIDGE_DIR.
class OtherModhost {
public:
    explicit OtherModhost(const std::string& program) {
        if (const char* old = getenv("MODHOST_BRIDGE_DIR")) bridgeDir_ = old;
        unsetenv("MODHOST_BRIDGE_DIR");
        setenv("MODHOST_UNDER_TEST", program.c_str(), 1);
    }
    ~OtherModhost() {
        unsetenv("MODHOST_UNDER_TEST");
        if (!bridgeDir_.empty()) setenv("MODHOST_BRIDGE_DIR", bridgeDir_.c_str(), 1);
    }
    OtherModhost(const OtherModhost&) = delete;
    OtherModhost& operator=(const OtherModhost&) = delete;

private:
    std::string bridgeDir_;
};

std::string bridgeOf(const ModhostRun& run) {
    const nlohmann::json info = nlohmann::json::parse(run.out, nullptr, false);
    return info.is_object() && info.contains("bridge") ? info["bridge"].value("program", "") : "";
}

std::string windowsBridge(const std::string& preset) {
    return (fs::path(WINDOWS_BUILD_ROOT) / preset / "bin" / programOf(preset)).lexically_normal().string();
}

TEST(BridgeLocation, TheBuildTreesModhostUsesTheWindowsBuildTreesBridgesAndSaysSo) {
    const OtherModhost self(modhostProgram());
    for (const std::string& preset : windowsPresets()) {
        SCOPED_TRACE(preset);
        const std::string dll = windowsPluginPath(preset, "wavebank.dll");
        const ModhostRun json = runModhost({"info", dll, "--json"});
        ASSERT_EQ(json.exitCode, 0) << json.err;
        EXPECT_EQ(bridgeOf(json), windowsBridge(preset)) << json.out;
        const nlohmann::json bridge = nlohmann::json::parse(json.out)["bridge"];
        EXPECT_NE(bridge.value("prefix", "").find(preset == "win32" ? "wine-win32" : "wine-win64"), std::string::npos)
            << bridge.dump();
        EXPECT_FALSE(bridge.value("wine", "").empty()) << bridge.dump();

        const ModhostRun text = runModhost({"info", dll});
        ASSERT_EQ(text.exitCode, 0) << text.err;
        EXPECT_NE(text.out.find("\nbridge:      " + windowsBridge(preset) + " (under "), std::string::npos) << text.out;
    }
    // A Linux plug-in runs in no bridge.
    const ModhostRun linux = runModhost({"info", linuxTwinPath("wavebank.dll"), "--json"});
    ASSERT_EQ(linux.exitCode, 0) << linux.err;
    EXPECT_FALSE(nlohmann::json::parse(linux.out).contains("bridge"));
}

// modhost copied out of its build tree: no bridge until one stands where an
// installation puts it, and one next to the program before that.
TEST(BridgeLocation, ACopiedModhostUsesItsOwnBridgesOnly) {
    const fs::path root = freshFolder("bridge-location");
    const fs::path bin = root / "bin", libexec = root / "libexec" / "pinworks";
    fs::create_directories(bin);
    fs::create_directories(libexec);
    fs::copy_file(modhostProgram(), bin / "modhost");
    fs::permissions(bin / "modhost", fs::perms::owner_all, fs::perm_options::add);
    const OtherModhost copy((bin / "modhost").string());
    for (const std::string& preset : windowsPresets()) {
        SCOPED_TRACE(preset);
        const std::string dll = windowsPluginPath(preset, "wavebank.dll");

        const ModhostRun none = runModhost({"info", dll});
        EXPECT_EQ(none.exitCode, 3) << none.out << none.err;
        EXPECT_NE(none.err.find(std::string("its bridge program ") + programOf(preset) +
                                "; that program is in none of " + bin.string() + ", " + libexec.string() + "\n"),
                  std::string::npos)
            << none.err;
        EXPECT_NE(none.err.find("MODHOST_BRIDGE_DIR"), std::string::npos) << none.err;

        fs::copy_file(windowsBridge(preset), libexec / programOf(preset));
        const ModhostRun installed = runModhost({"info", dll, "--json"});
        ASSERT_EQ(installed.exitCode, 0) << installed.err;
        EXPECT_EQ(bridgeOf(installed), (libexec / programOf(preset)).string());

        fs::copy_file(windowsBridge(preset), bin / programOf(preset));
        const ModhostRun beside = runModhost({"info", dll, "--json"});
        ASSERT_EQ(beside.exitCode, 0) << beside.err;
        EXPECT_EQ(bridgeOf(beside), (bin / programOf(preset)).string());

        // $MODHOST_BRIDGE_DIR comes first of all.
        setenv("MODHOST_BRIDGE_DIR", libexec.c_str(), 1);
        const ModhostRun chosen = runModhost({"info", dll, "--json"});
        unsetenv("MODHOST_BRIDGE_DIR");
        ASSERT_EQ(chosen.exitCode, 0) << chosen.err;
        EXPECT_EQ(bridgeOf(chosen), (libexec / programOf(preset)).string());
    }
}

// A link to the build tree's modhost runs from the build tree.
TEST(BridgeLocation, ALinkToTheBuildTreesModhostIsThatModhost) {
    const fs::path root = freshFolder("bridge-location-link");
    fs::create_symlink(fs::canonical(modhostProgram()), root / "modhost");
    const OtherModhost link((root / "modhost").string());
    const ModhostRun run = runModhost({"info", windowsPluginPath("win64", "wavebank.dll"), "--json"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(bridgeOf(run), windowsBridge("win64"));
}

}  // namespace
