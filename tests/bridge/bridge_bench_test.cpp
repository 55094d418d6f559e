// modhost bench on a DLL: the plug-in is measured inside the bridge, in the
// same configurations as its Linux build, and the output says that the
// figures hold no bridge cost. No timing is asserted, only sane figures. A
// fault of the plug-in ends bench as it ends render.
#include <gtest/gtest.h>

#include <cmath>
#include <nlohmann/json.hpp>

#include "run_modhost.h"
#include "windows_builds.h"

namespace {

std::vector<std::string> configurationNames(const nlohmann::json& bench) {
    std::vector<std::string> names;
    for (const auto& c : bench["configurations"]) names.push_back(c["name"].get<std::string>());
    return names;
}

TEST(BridgeBench, MeasuresTheLinuxBuildsConfigurationsInsideTheBridge) {
    const std::vector<std::string> options = {"--seconds", "0.02", "--runs", "2", "--json"};
    for (const char* dll : {"wavebank.dll", "beatdelay.dll"}) {
        std::vector<std::string> linuxArguments = {"bench", linuxTwinPath(dll)};
        linuxArguments.insert(linuxArguments.end(), options.begin(), options.end());
        const ModhostRun linux = runModhost(linuxArguments);
        ASSERT_EQ(linux.exitCode, 0) << linux.err;
        const auto expected = configurationNames(nlohmann::json::parse(linux.out));
        for (const std::string& preset : windowsPresets()) {
            SCOPED_TRACE(preset + "/" + dll);
            std::vector<std::string> arguments = {"bench", windowsPluginPath(preset, dll)};
            arguments.insert(arguments.end(), options.begin(), options.end());
            const ModhostRun run = runModhost(arguments);
            ASSERT_EQ(run.exitCode, 0) << run.err;
            const nlohmann::json bench = nlohmann::json::parse(run.out);
            EXPECT_EQ(configurationNames(bench), expected);
            EXPECT_NE(bench.value("timed", "").find("include no bridge cost"), std::string::npos) << run.out;
            EXPECT_GT(bench["clock_read_ns"].get<double>(), 0.0) << run.out;
            for (const auto& c : bench["configurations"]) {
                const double ns = c["ns_per_sample"].get<double>();
                EXPECT_TRUE(std::isfinite(ns) && ns > 0.0 && ns < 1e6) << c.dump();
                EXPECT_EQ(c["ns_per_sample_runs"].size(), 2u);
                // Timed block by block inside the bridge as well.
                EXPECT_GT(c["blocks_timed"].get<int>(), 0) << c.dump();
                EXPECT_GT(c["block_ns_median"].get<double>(), 0.0) << c.dump();
                EXPECT_LE(c["block_ns_p999"].get<double>(), c["block_ns_worst"].get<double>()) << c.dump();
            }
        }
    }
    // The table says it too.
    const ModhostRun table =
        runModhost({"bench", windowsPluginPath("win64", "beatdelay.dll"), "--seconds", "0.02", "--runs", "1"});
    ASSERT_EQ(table.exitCode, 0) << table.err;
    EXPECT_NE(table.out.find("the figures include no bridge cost"), std::string::npos) << table.out;
}

// A DLL that crashes while it is measured ends bench as its .so build does
// (tests/modhost/isolation_test.cpp): exit status 4 naming the exception
// and the call, no figures.
TEST(BridgeBench, ACrashWhileMeasuringEndsWithExitStatus4NamingTheCall) {
    for (const std::string& preset : windowsPresets()) {
        SCOPED_TRACE(preset);
        const ModhostRun run = runModhost({"bench", windowsPluginPath(preset, "broken/broken_crash_in_process.dll"),
                                           "--seconds", "0.1", "--runs", "1", "--json"});
        EXPECT_EQ(run.exitCode, 4) << run.err;
        EXPECT_NE(run.err.find("the plug-in crashed: access violation writing address 0x0 (exception 0xc0000005)"),
                  std::string::npos)
            << run.err;
        EXPECT_NE(run.err.find("in process (samples 1024 to 1279)"), std::string::npos) << run.err;
        EXPECT_TRUE(run.out.empty()) << run.out;
    }
}

// A DLL that hangs while it is measured is stopped after --timeout as its
// .so build is, naming the call, though bench reads no clock per call.
TEST(BridgeBench, AHangWhileMeasuringEndsWithExitStatus4NamingTheCall) {
    for (const std::string& preset : windowsPresets()) {
        SCOPED_TRACE(preset);
        const ModhostRun run =
            runModhost({"bench", windowsPluginPath(preset, "broken/broken_hang_on_seven.dll"), "--seconds", "0.1",
                        "--runs", "1", "--block", "7", "--timeout", "1", "--json"});
        EXPECT_EQ(run.exitCode, 4) << run.err;
        EXPECT_NE(run.err.find("the plug-in did not return within 1 s (--timeout) in process (samples 0 to 6)"),
                  std::string::npos)
            << run.err;
        EXPECT_TRUE(run.out.empty()) << run.out;
    }
}

// A DLL keeps no instruction-set hook: --isa is refused before any bridge
// starts, with what to do instead.
TEST(BridgeBench, IsaIsRefusedForADll) {
    for (const std::string& preset : windowsPresets()) {
        const ModhostRun run = runModhost({"bench", windowsPluginPath(preset, "wavebank.dll"), "--isa", "sse2"});
        EXPECT_EQ(run.exitCode, 2) << preset << ": " << run.err;
        EXPECT_NE(run.err.find("a Windows DLL keeps no instruction-set hook"), std::string::npos) << run.err;
    }
}

}  // namespace
