// modhost validate on a DLL: every check runs through the bridge and comes
// out as it does for the Linux build of the same plug-in, in both word
// sizes; broken DLLs fail the checks their .so builds fail; a crash or a
// hang costs one check its result, never modhost.
#include <gtest/gtest.h>

#include <fstream>
#include <future>
#include <map>
#include <nlohmann/json.hpp>
#include <utility>
#include <vector>

#include "run_modhost.h"
#include "windows_builds.h"

namespace {

// A validation's status per check, and its exit status.
struct Statuses {
    int exitCode = -1;
    std::map<std::string, std::string> byCheck;
    std::string text;  // what it printed, for failure messages
};

Statuses statusesOf(const std::vector<std::string>& arguments) {
    const ModhostRun run = runModhost(arguments);
    Statuses found;
    found.exitCode = run.exitCode;
    found.text = run.out + run.err;
    const nlohmann::json report = nlohmann::json::parse(run.out, nullptr, false);
    if (report.is_object() && report.contains("checks"))
        for (const nlohmann::json& check : report["checks"])
            found.byCheck[check["name"].get<std::string>()] = check["status"].get<std::string>();
    return found;
}

// The DLL of a broken plug-in ("crash_on_zero_count") in a Windows build.
std::string brokenDll(const std::string& preset, const std::string& name) {
    return windowsPluginPath(preset, "broken/broken_" + name + ".dll");
}

// Each DLL's validation against its .so's, two DLL validations at a time
// (each a bridge per check under Wine).
void expectSameStatuses(const std::vector<std::pair<std::string, std::string>>& dllAndSo,
                        const std::vector<std::string>& options) {
    const auto validate = [&options](const std::string& library) {
        std::vector<std::string> arguments{"validate", library, "--json"};
        arguments.insert(arguments.end(), options.begin(), options.end());
        return statusesOf(arguments);
    };
    std::vector<std::pair<std::string, std::future<std::pair<Statuses, Statuses>>>> runs;
    for (std::size_t next = 0; next < dllAndSo.size() || !runs.empty();) {
        while (runs.size() < 2 && next < dllAndSo.size()) {
            // Copies, not structured bindings: a lambda captures variables only.
            const std::string dll = dllAndSo[next].first;
            const std::string so = dllAndSo[next++].second;
            runs.emplace_back(dll, std::async(std::launch::async, [=] {
                                  return std::pair{validate(dll), validate(so)};
                              }));
        }
        SCOPED_TRACE(runs.front().first);
        const auto [windows, linux] = runs.front().second.get();
        runs.erase(runs.begin());
        EXPECT_FALSE(linux.byCheck.empty()) << linux.text;
        EXPECT_EQ(windows.exitCode, linux.exitCode) << windows.text;
        EXPECT_EQ(windows.byCheck, linux.byCheck) << windows.text << "\n---\n" << linux.text;
    }
}

TEST(BridgeValidate, OurDllsPassExactlyTheChecksTheLinuxBuildsPass) {
    std::vector<std::pair<std::string, std::string>> pairs;
    for (const std::string& preset : windowsPresets())
        for (const char* dll : {"wavebank.dll", "beatdelay.dll"})
            pairs.emplace_back(windowsPluginPath(preset, dll), linuxTwinPath(dll));
    expectSameStatuses(pairs, {"--seed", "42"});
}

// Every broken plug-in that ends its checks by itself (the hanging ones
// are below, with a short time limit): the same checks fail, crash, pass or
// are skipped, the allocation and heap checks included.
TEST(BridgeValidate, BrokenDllsFailTheChecksTheirLinuxBuildsFail) {
    const char* const broken[] = {"none",
                                  "wrong_magic",
                                  "extra_export",
                                  "write_past_block",
                                  "unwritten_sample",
                                  "allocate_in_process",
                                  "crash_on_zero_count",
                                  "crash_in_process",
                                  "crash_in_create",
                                  "nan_output",
                                  "clamp_in_place",
                                  "read_past_block",
                                  "legacy_block_split",
                                  "legacy_allocate_per_event",
                                  "heap_tidy",
                                  "heap_one_time_table",
                                  "heap_leak_per_life"};
    std::vector<std::pair<std::string, std::string>> pairs;
    for (const std::string& preset : windowsPresets())
        for (const char* name : broken) pairs.emplace_back(brokenDll(preset, name), brokenPath(name));
    expectSameStatuses(pairs, {"--seed", "3"});
}

TEST(BridgeValidate, AHangIsATimeOutOfThatCheck) {
    struct Case {
        const char* plugin;  // hangs in every call (main), or in a block of 7 samples
        const char* check;
        const char* limit;
    };
    const Case cases[] = {{"legacy_hang_in_main", "^block\\.words$", "0.5"},
                          {"hang_on_seven", "^process\\.block-sizes$", "1"}};
    for (const std::string& preset : windowsPresets())
        for (const Case& c : cases) {
            SCOPED_TRACE(preset + "/" + c.plugin);
            const ModhostRun run = runModhost(
                {"validate", brokenDll(preset, c.plugin), "--json", "--only", c.check, "--timeout", c.limit});
            EXPECT_EQ(run.exitCode, 1) << run.err;
            const nlohmann::json report = nlohmann::json::parse(run.out, nullptr, false);
            ASSERT_TRUE(report.is_object()) << run.out << run.err;
            const nlohmann::json& check = report["checks"][0];
            EXPECT_EQ(check["status"], "failed") << check;
            EXPECT_EQ(check["expected"], std::string("the check to finish within ") + c.limit + " s") << check;
        }
}

// A DLL whose makeModule or main never returns: as for its Linux build, one
// check meets the hang and the checks that need an instance are skipped.
TEST(BridgeValidate, AHangInCreationCostsOneCheckAsOnLinux) {
    std::vector<std::pair<std::string, std::string>> pairs;
    for (const std::string& preset : windowsPresets())
        for (const char* name : {"hang_in_create", "legacy_hang_in_main"})
            pairs.emplace_back(brokenDll(preset, name), brokenPath(name));
    expectSameStatuses(pairs, {"--seed", "3", "--timeout", "0.5"});
}

// A crash of the plug-in is a crash of the check it happened in, told with
// the Windows exception and where in the DLL; a reach outside a stream
// buffer is told as on Linux, to the sample; modhost goes on to the next
// check and reports.
TEST(BridgeValidate, ACrashIsACrashOfThatCheckNeverOfModhost) {
    const std::string fenceHit = brokenPath("read_past_block");
    const ModhostRun linux = runModhost({"validate", fenceHit, "--seed", "3", "--only", "^process\\.guards$"});
    const nlohmann::json crashReport =
        nlohmann::json::parse(runModhost({"validate", brokenPath("crash_on_zero_count"), "--seed", "3", "--json"}).out);
    for (const std::string& preset : windowsPresets()) {
        SCOPED_TRACE(preset);
        const ModhostRun crash =
            runModhost({"validate", brokenDll(preset, "crash_on_zero_count"), "--seed", "3", "--json"});
        EXPECT_EQ(crash.exitCode, 1) << crash.err;
        const nlohmann::json report = nlohmann::json::parse(crash.out, nullptr, false);
        ASSERT_TRUE(report.is_object()) << crash.out << crash.err;
        for (const nlohmann::json& check : report["checks"]) {
            if (check["name"] != "process.zero-count") continue;
            EXPECT_EQ(check["status"], "crashed");
            EXPECT_NE(check["seen"].get<std::string>().find(
                          "the plug-in's process died of access violation writing address 0x0 (exception "
                          "0xc0000005) at broken_crash_on_zero_count.dll+0x"),
                      std::string::npos)
                << check;
        }
        // ...and every check after it ran and reported.
        EXPECT_EQ(report["checks"].size(), crashReport["checks"].size()) << crash.out;
        EXPECT_EQ(report["summary"], crashReport["summary"]) << crash.out;

        const ModhostRun fenced = runModhost(
            {"validate", brokenDll(preset, "read_past_block"), "--seed", "3", "--only", "^process\\.guards$"});
        EXPECT_EQ(fenced.exitCode, 1) << fenced.err;
        // The same report but for the file's name.
        const auto body = [](const std::string& text) { return text.substr(text.find('\n')); };
        std::string expected = body(linux.out);
        for (std::size_t at; (at = expected.find(fenceHit)) != std::string::npos;)
            expected.replace(at, fenceHit.size(), brokenDll(preset, "read_past_block"));
        EXPECT_EQ(body(fenced.out), expected);
    }
}

// A plug-in whose start-up code ends the process, and a DLL that is no
// plug-in: the same exit status and message as for their .so builds.
TEST(BridgeValidate, LoadFailuresReadAsForTheLinuxBuilds) {
    const std::pair<std::string, std::string> files[] = {
        {"broken/broken_exit_at_load.dll", brokenPath("exit_at_load")},
        {"broken/libbroken_unrelated.dll", brokenPath("unrelated")},
    };
    for (const std::string& preset : windowsPresets())
        for (const auto& [dll, so] : files) {
            SCOPED_TRACE(preset + "/" + dll);
            const std::string path = windowsPluginPath(preset, dll);
            const ModhostRun windows = runModhost({"validate", path});
            const ModhostRun linux = runModhost({"validate", so});
            EXPECT_EQ(windows.exitCode, linux.exitCode);
            std::string expected = linux.err;
            if (const std::size_t at = expected.find(so); at != std::string::npos)
                expected.replace(at, so.size(), path);
            EXPECT_EQ(windows.err, expected);
        }
}

// --list reads the generation from the DLL's exports; --trace writes the
// calls of a failed check made in the bridge, in order, as for a .so.
TEST(BridgeValidate, ListAndTraceWorkOnADll) {
    const std::string dll = windowsPluginPath("win32", "beatdelay.dll");
    EXPECT_EQ(runModhost({"validate", dll, "--list"}).out,
              runModhost({"validate", linuxTwinPath("beatdelay.dll"), "--list"}).out);

    const auto callsOf = [](const std::string& library) {
        const std::string trace = freshFolder("bridge-trace") + "/calls.jsonl";
        const ModhostRun run =
            runModhost({"validate", library, "--seed", "3", "--only", "^process\\.guards$", "--trace", trace});
        EXPECT_EQ(run.exitCode, 1) << run.err;
        std::vector<std::string> calls;
        std::ifstream in(trace);
        for (std::string text; std::getline(in, text);) {
            const nlohmann::json line = nlohmann::json::parse(text, nullptr, false);
            calls.push_back(line.is_discarded() ? "?" : line.value("call", line.contains("n") ? "returned" : "-"));
        }
        return calls;
    };
    const std::vector<std::string> linux = callsOf(brokenPath("unwritten_sample"));
    ASSERT_GE(linux.size(), 4u);
    for (const std::string& preset : windowsPresets())
        EXPECT_EQ(callsOf(brokenDll(preset, "unwritten_sample")), linux) << preset;
}

}  // namespace

namespace {

// validate --against holds a DLL to the Linux build of the same source:
// every scenario renders in the DLL's bridge and compares to the bit; a
// crash in the bridge names the exception and the scenario.
TEST(BridgeValidate, AgainstHoldsEachDllToItsLinuxBuild) {
    for (const std::string& preset : windowsPresets()) {
        for (const char* dll : {"wavebank.dll", "beatdelay.dll"}) {
            SCOPED_TRACE(preset + "/" + dll);
            const ModhostRun run =
                runModhost({"validate", windowsPluginPath(preset, dll), "--against", linuxTwinPath(dll)});
            EXPECT_EQ(run.exitCode, 0) << run.out << run.err;
            EXPECT_NE(run.out.find("scenarios identical to the bit, 0 different"), std::string::npos) << run.out;
        }
        SCOPED_TRACE(preset + " crash");
        const std::string broken = windowsPluginPath(preset, "broken/broken_crash_in_process.dll");
        const ModhostRun crash = runModhost({"validate", broken, "--against", brokenPath("crash_in_process")});
        EXPECT_EQ(crash.exitCode, 4) << crash.out << crash.err;
        EXPECT_NE(crash.out.find("CRASHED  " + broken +
                                 ": died of access violation writing address 0x0 (exception "
                                 "0xc0000005) at broken_crash_in_process.dll+0x"),
                  std::string::npos)
            << crash.out;
        EXPECT_NE(crash.out.find(", in the scenario "), std::string::npos) << crash.out;
    }
}

}  // namespace
