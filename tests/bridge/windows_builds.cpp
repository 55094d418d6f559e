#include "windows_builds.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>

#include "run_modhost.h"

namespace {

// The Wine prefixes that modhost makes on first use go into this build
// tree, not into the cache folder of whoever runs the tests. They are made
// before any case runs, so that no case but those about it meets the
// words modhost has for making one.
class BridgeCacheFolder : public ::testing::Environment {
public:
    void SetUp() override {
        setenv("XDG_CACHE_HOME", BRIDGE_CACHE_FOLDER, 1);
        for (const std::string& preset : windowsPresets()) {
            const std::string ready = std::string(BRIDGE_CACHE_FOLDER) + "/modhost/wine-" + preset + "/.modhost-ready";
            if (!std::filesystem::exists(ready)) runModhost({"info", windowsPluginPath(preset, "wavebank.dll")});
        }
    }
};

const auto* const kCacheFolder = ::testing::AddGlobalTestEnvironment(new BridgeCacheFolder);

}  // namespace

const std::vector<std::string>& windowsPresets() {
    static const std::vector<std::string> presets{"win32", "win64"};
    return presets;
}

std::string windowsPluginPath(const std::string& preset, const std::string& file) {
    const std::string path = std::string(WINDOWS_BUILD_ROOT) + "/" + preset + "/bin/" + file;
    EXPECT_TRUE(std::filesystem::exists(path)) << path << " is missing: build the " << preset << " preset first";
    return path;
}

std::string linuxTwinPath(const std::string& dllFile) {
    const std::string stem = dllFile.substr(0, dllFile.rfind('.'));
    return pluginPath("lib" + stem + ".so");
}
