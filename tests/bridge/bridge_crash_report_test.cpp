// The bridge's account of a crash reaches modhost whatever the command: a
// DLL that crashes while describing itself is reported by `info` as the
// Windows exception, where in the DLL, and the call it happened in.
#include <gtest/gtest.h>

#include "run_modhost.h"
#include "windows_builds.h"

namespace {

TEST(BridgeCrashReport, InfoNamesTheExceptionAndTheCall) {
    for (const std::string& preset : windowsPresets()) {
        SCOPED_TRACE(preset);
        const ModhostRun run = runModhost({"info", windowsPluginPath(preset, "broken/broken_crash_in_create.dll")});
        EXPECT_EQ(run.exitCode, 4);
        EXPECT_EQ(run.err.rfind("modhost: the plug-in crashed: access violation writing address 0x0 (exception "
                                "0xc0000005) at broken_crash_in_create.dll+0x",
                                0),
                  0u)
            << run.err;
        EXPECT_NE(run.err.find(" in makeModule"), std::string::npos) << run.err;
    }
}

// A hang while describing: the bridge names the call that hung, in the
// words `info` has for the Linux build (modhost's own limit never wins the
// race against the bridge's).
TEST(BridgeCrashReport, InfoNamesTheCallThatHung) {
    const ModhostRun linux = runModhost({"info", brokenPath("legacy_hang_in_main"), "--timeout", "0.5"});
    ASSERT_EQ(linux.exitCode, 4) << linux.err;
    for (const std::string& preset : windowsPresets()) {
        SCOPED_TRACE(preset);
        const ModhostRun run = runModhost(
            {"info", windowsPluginPath(preset, "broken/broken_legacy_hang_in_main.dll"), "--timeout", "0.5"});
        EXPECT_EQ(run.exitCode, 4);
        EXPECT_EQ(run.err, linux.err);
    }
}

}  // namespace
