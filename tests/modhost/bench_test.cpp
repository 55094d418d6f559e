// modhost bench: it runs on plug-ins of both generations, ours and others,
// picks the configurations their pins call for (with the ones that change
// something every block), and prints sane figures as a table and as JSON,
// the worst blocks among them. Never a timing assertion: only that the
// figures are positive, finite and consistent with each other.
#include <gtest/gtest.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "run_modhost.h"

namespace {

struct BenchCase {
    std::string path;
    std::vector<std::string> configurations;
};

std::vector<BenchCase> cases() {
    return {
        {pluginPath("libwavebank.so"),
         {"single voice", "single voice, sync", "unison", "unison, sync", "single voice, Wave every block",
          "single voice, Unison every block", "single voice, On/Off every block", "single voice, new Pitch every block",
          "single voice, new Detune every block"}},
        {pluginPath("libbeatdelay.so"), {"no events", "an event every 64 samples", "BPM ramp"}},
        {brokenPath("none"), {"defaults", "running signal", "Mode every block", "new In every block"}},
    };
}

}  // namespace

TEST(ModhostBench, JsonHasSaneFiguresForEveryConfiguration) {
    for (const BenchCase& c : cases()) {
        SCOPED_TRACE(c.path);
        const ModhostRun run = runModhost(
            {"bench", c.path, "--seconds", "0.02", "--runs", "3", "--rate", "44100", "--block", "64", "--json"});
        ASSERT_EQ(run.exitCode, 0) << run.err;
        const nlohmann::json out = nlohmann::json::parse(run.out);
        EXPECT_EQ(out["rate"], 44100);
        EXPECT_EQ(out["block"], 64);
        EXPECT_EQ(out["runs"], 3);
        EXPECT_NE(out["block_ns_unit"].get<std::string>().find("ns per block of 64 samples"), std::string::npos);
        const double clockRead = out["clock_read_ns"];
        EXPECT_TRUE(clockRead > 0.0 && clockRead < 1e5) << clockRead;
        std::vector<std::string> names;
        for (const nlohmann::json& figures : out["configurations"]) {
            names.push_back(figures["name"]);
            SCOPED_TRACE(names.back());
            const double ns = figures["ns_per_sample"];
            const double lowest = figures["ns_per_sample_lowest"];
            const double highest = figures["ns_per_sample_highest"];
            const double instances = figures["instances_per_core"];
            EXPECT_TRUE(std::isfinite(ns) && ns > 0.0) << ns;
            EXPECT_LE(lowest, ns);
            EXPECT_LE(ns, highest);
            EXPECT_GT(lowest, 0.0);
            EXPECT_EQ(figures["ns_per_sample_runs"].size(), 3u);
            EXPECT_NEAR(instances, 1e9 / (ns * 44100.0), 1e-6 * instances);
            // 882 samples a run: 13 full blocks of 64 in each of 3 runs.
            EXPECT_EQ(figures["blocks_timed"], 39);
            const double median = figures["block_ns_median"];
            const double p999 = figures["block_ns_p999"];
            const double worst = figures["block_ns_worst"];
            EXPECT_GT(median, 0.0);
            EXPECT_LE(median, p999);
            EXPECT_LE(p999, worst);
            // A block's time is part of its run's: no block took longer
            // than the slowest run as a whole.
            EXPECT_LE(worst, highest * 882.0 * 1.0001);
        }
        EXPECT_EQ(names, c.configurations);
    }
}

TEST(ModhostBench, TableNamesEveryConfiguration) {
    const ModhostRun run = runModhost({"bench", pluginPath("libbeatdelay.so"), "--seconds", "0.02", "--runs", "1"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_NE(run.out.find("Tessaly Quaverly (older generation): 48000 Hz, blocks of 256"), std::string::npos)
        << run.out;
    for (const char* name : {"no events", "an event every 64 samples", "BPM ramp", "instances/core", "p99.9 block",
                             "worst block", "ns per block of 256 samples", "steady-clock read per block"})
        EXPECT_NE(run.out.find(name), std::string::npos) << name << "\n" << run.out;
}

// --isa makes our plug-ins take one instruction set's kernels through their
// hidden hook; the default is what they detect.
TEST(ModhostBench, IsaChoosesTheKernelsOfOurPlugins) {
    std::vector<std::string> sets = {"", "sse2"};
#if defined(__x86_64__) || defined(__i386__)
    if (__builtin_cpu_supports("avx2")) sets.push_back("avx2");
#endif
    for (const char* plugin : {"libwavebank.so", "libbeatdelay.so"}) {
        for (const std::string& set : sets) {
            SCOPED_TRACE(std::string(plugin) + " --isa " + set);
            std::vector<std::string> arguments = {"bench", pluginPath(plugin), "--seconds", "0.005", "--runs", "1"};
            if (!set.empty()) arguments.insert(arguments.end(), {"--isa", set});
            const ModhostRun table = runModhost(arguments);
            ASSERT_EQ(table.exitCode, 0) << table.err;
            EXPECT_NE(
                table.out.find(set.empty() ? "the instruction set the plug-in detects" : set + " kernels (--isa)"),
                std::string::npos)
                << table.out;
            arguments.push_back("--json");
            const ModhostRun json = runModhost(arguments);
            ASSERT_EQ(json.exitCode, 0) << json.err;
            EXPECT_EQ(nlohmann::json::parse(json.out)["isa"], set.empty() ? "detected" : set);
        }
    }
}

TEST(ModhostBench, IsaRefusesALibraryWithoutTheHook) {
    // A stripped copy of our own build has lost it with its static symbols.
    // Named for this process: two test runs on one machine share the folder.
    const std::string stripped = testing::TempDir() + "/stripped-libwavebank-" + std::to_string(::getpid()) + ".so";
    ASSERT_EQ(std::system(("strip --strip-all -o '" + stripped + "' '" + pluginPath("libwavebank.so") + "'").c_str()),
              0);
    for (const std::string& library : {brokenPath("none"), stripped}) {
        const ModhostRun run = runModhost({"bench", library, "--isa", "sse2", "--seconds", "0.005"});
        EXPECT_EQ(run.exitCode, 2) << library << ": " << run.err;
        EXPECT_NE(run.err.find("keeps no instruction-set hook"), std::string::npos) << run.err;
    }
    // The stripped copy still measures without --isa.
    EXPECT_EQ(runModhost({"bench", stripped, "--seconds", "0.005", "--runs", "1"}).exitCode, 0);
    std::remove(stripped.c_str());
    const ModhostRun unknown = runModhost({"bench", pluginPath("libwavebank.so"), "--isa", "avx512"});
    EXPECT_EQ(unknown.exitCode, 2);
    EXPECT_NE(unknown.err.find("avx512"), std::string::npos) << unknown.err;
}

TEST(ModhostBench, RefusesWhatItCannotMeasure) {
    EXPECT_EQ(runModhost({"bench", "/nonexistent.so"}).exitCode, 3);
    const ModhostRun notPlugin = runModhost({"bench", std::string(MODHOST_PROGRAM)});
    EXPECT_EQ(notPlugin.exitCode, 3) << notPlugin.err;
    EXPECT_EQ(runModhost({"bench", pluginPath("libwavebank.so"), "--block", "0"}).exitCode, 2);
}
