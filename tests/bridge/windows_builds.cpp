#include "windows_builds.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>

#include "run_modhost.h"

namespace {

// The Wine prefixes that modhost makes on first use go into this build
// tree, not into the cache folder of whoever runs the tests.
class BridgeCacheFolder : public ::testing::Environment {
public:
    void SetUp() override { setenv("XDG_CACHE_HOME", BRIDGE_CACHE_FOLDER, 1); }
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
