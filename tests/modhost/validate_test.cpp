// modhost validate: passes our plug-ins, and fails small broken ones with
// the check that names their fault.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "run_modhost.h"

namespace {

std::string lastLine(const std::string& text) {
    std::string trimmed = text;
    while (!trimmed.empty() && trimmed.back() == '\n') trimmed.pop_back();
    const auto newline = trimmed.rfind('\n');
    return newline == std::string::npos ? trimmed : trimmed.substr(newline + 1);
}

nlohmann::json checkNamed(const nlohmann::json& report, const std::string& name) {
    for (const auto& check : report["checks"])
        if (check["name"] == name) return check;
    ADD_FAILURE() << "no check " << name;
    return {};
}

// The allocation ledger is in every Linux build (through the sanitizer
// allocator's hooks in the sanitizer builds): nothing is skipped.
constexpr bool kHasAllocationProbe = true;
const char* const kSkippedSummary = " 0 skipped";

// The lines after "reproduce: " in a text report, split into arguments the
// way a shell splits them (single quotes only, as the report writes them).
std::vector<std::vector<std::string>> reproduceCommands(const std::string& text) {
    std::vector<std::vector<std::string>> commands;
    std::istringstream lines(text);
    std::string line;
    const std::string marker = "reproduce: modhost ";
    while (std::getline(lines, line)) {
        const auto at = line.find(marker);
        if (at == std::string::npos) continue;
        std::vector<std::string> arguments{""};
        bool quoted = false, any = false;
        for (const char c : line.substr(at + marker.size())) {
            if (c == '\'') {
                quoted = !quoted;
                any = true;
            } else if (c == ' ' && !quoted) {
                if (any) arguments.emplace_back();
                any = false;
            } else {
                arguments.back() += c;
                any = true;
            }
        }
        if (!any) arguments.pop_back();
        commands.push_back(arguments);
    }
    return commands;
}

TEST(ModhostValidate, OurPluginsPassEveryCheck) {
    for (const char* file : {"libwavebank.so", "libbeatdelay.so"}) {
        SCOPED_TRACE(file);
        const ModhostRun run = runModhost({"validate", pluginPath(file), "--seed", "42"});
        EXPECT_EQ(run.exitCode, 0) << run.out << run.err;
        const std::string last = lastLine(run.out);
        EXPECT_EQ(last.rfind("PASS: ", 0), 0u) << last;
        EXPECT_NE(last.find(std::string(" passed, 0 failed, 0 crashed, 0 warnings,") + kSkippedSummary),
                  std::string::npos)
            << last;
        EXPECT_EQ(run.out.find("FAILED"), std::string::npos) << run.out;
    }
}

TEST(ModhostValidate, JsonReportNamesEveryCheckAndTheSeed) {
    const ModhostRun run = runModhost({"validate", pluginPath("libbeatdelay.so"), "--json", "--seed", "7"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const nlohmann::json report = nlohmann::json::parse(run.out);
    EXPECT_EQ(report["seed"], 7);
    EXPECT_EQ(report["generation"], "older");
    EXPECT_GE(report["checks"].size(), 20u);
    EXPECT_EQ(report["summary"]["failed"], 0);
    for (const char* name : {"exports.interface", "block.words", "legacy.block-split", "legacy.events-overdue",
                             "process.guards", "heap.cycles", "alloc.audio-path"})
        EXPECT_EQ(checkNamed(report, name)["status"],
                  kHasAllocationProbe || std::string(name) != "alloc.audio-path" ? "passed" : "skipped")
            << name;
}

struct BrokenCase {
    const char* plugin;  // tests/modhost/broken variant
    const char* check;   // the check that must catch it
    const char* status;  // "failed" or "crashed"
};

TEST(ModhostValidate, BrokenPluginsFailTheCheckNamingTheirFault) {
    const BrokenCase cases[] = {
        {"wrong_magic", "block.words", "failed"},
        {"extra_export", "exports.interface", "failed"},
        {"write_past_block", "process.guards", "failed"},
        {"unwritten_sample", "process.guards", "failed"},
        {"allocate_in_process", "alloc.audio-path", "failed"},
        {"crash_on_zero_count", "process.zero-count", "crashed"},
        {"read_past_block", "process.guards", "crashed"},
        {"legacy_block_split", "legacy.block-split", "failed"},
        {"legacy_allocate_per_event", "alloc.audio-path", "failed"},
    };
    for (const BrokenCase& c : cases) {
        SCOPED_TRACE(c.plugin);
        if (!kHasAllocationProbe && std::string(c.check) == "alloc.audio-path") continue;
        const ModhostRun run = runModhost({"validate", brokenPath(c.plugin), "--json", "--seed", "3"});
        EXPECT_EQ(run.exitCode, 1) << run.out << run.err;
        const nlohmann::json report = nlohmann::json::parse(run.out, nullptr, false);
        ASSERT_FALSE(report.is_discarded()) << run.out;
        const nlohmann::json check = checkNamed(report, c.check);
        EXPECT_EQ(check["status"], c.status) << check.dump(2);
        EXPECT_FALSE(check["expected"].get<std::string>().empty());
        EXPECT_FALSE(check["seen"].get<std::string>().empty());
    }
}

// A read one sample past the buffers, which no sentinel shows, faults on the
// fence and is reported as what it is, with the sample and the call.
TEST(ModhostValidate, AReadOutsideTheBlockIsReportedAsSuch) {
    const ModhostRun run = runModhost({"validate", brokenPath("read_past_block"), "--seed", "3"});
    EXPECT_EQ(run.exitCode, 1) << run.out << run.err;
    EXPECT_NE(run.out.find("read outside the block: sample 256 of In (256 samples, fenced at its end) in "
                           "process(start 0, count 256)"),
              std::string::npos)
        << run.out;
    for (const char* check : {"process.guards", "process.block-sizes", "process.zero-count", "process.sample-rates"})
        EXPECT_NE(run.out.find(std::string("CRASHED  ") + check), std::string::npos) << check << "\n" << run.out;
}

TEST(ModhostValidate, TheBrokenModulesFaultlessTwinPasses) {
    const ModhostRun run = runModhost({"validate", brokenPath("none"), "--seed", "3"});
    EXPECT_EQ(run.exitCode, 0) << run.out << run.err;
}

TEST(ModhostValidate, TextReportShowsExpectedSeenAndHowToReproduce) {
    const ModhostRun run = runModhost({"validate", brokenPath("unwritten_sample"), "--seed", "11", "--only", "guards"});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_NE(run.out.find("FAILED   process.guards"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("left unwritten"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("--seed 11"), std::string::npos) << run.out;
    EXPECT_EQ(lastLine(run.out), "FAIL: 0 passed, 1 failed, 0 crashed, 0 warnings, 0 skipped");
}

TEST(ModhostValidate, OnlyPicksChecksByName) {
    const ModhostRun run = runModhost({"validate", pluginPath("libwavebank.so"), "--json", "--only", "^block\\."});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const nlohmann::json report = nlohmann::json::parse(run.out);
    ASSERT_EQ(report["checks"].size(), 2u);
    EXPECT_EQ(report["checks"][0]["name"], "block.words");
    EXPECT_EQ(runModhost({"validate", pluginPath("libwavebank.so"), "--only", "("}).exitCode, 2);
    EXPECT_EQ(runModhost({"validate", pluginPath("libwavebank.so"), "--only", "nothing-matches"}).exitCode, 2);
    EXPECT_EQ(runModhost({"validate", "/nonexistent.so"}).exitCode, 3);
}

TEST(ModhostValidateForCi, ListNamesEveryCheckWithOneLine) {
    const ModhostRun all = runModhost({"validate", "--list"});
    ASSERT_EQ(all.exitCode, 0) << all.err;
    EXPECT_NE(all.out.find("exports.interface"), std::string::npos) << all.out;
    EXPECT_NE(all.out.find("both"), std::string::npos) << all.out;
    EXPECT_NE(all.out.find("legacy.block-split"), std::string::npos) << all.out;
    const ModhostRun newer = runModhost({"validate", pluginPath("libwavebank.so"), "--list", "--json"});
    ASSERT_EQ(newer.exitCode, 0) << newer.err;
    const nlohmann::json list = nlohmann::json::parse(newer.out);
    EXPECT_GE(list.size(), 20u);
    for (const auto& check : list) {
        EXPECT_EQ(check["name"].get<std::string>().rfind("legacy.", 0), std::string::npos) << check;
        EXPECT_FALSE(check["summary"].get<std::string>().empty()) << check;
    }
}

TEST(ModhostValidateForCi, ExcludeTimeoutFailFastAndRepeat) {
    const std::string osc = pluginPath("libwavebank.so");
    const nlohmann::json excluded =
        nlohmann::json::parse(runModhost({"validate", osc, "--json", "--seed", "1", "--exclude", "^process\\."}).out);
    ASSERT_GT(excluded["checks"].size(), 0u);
    for (const auto& check : excluded["checks"])
        EXPECT_EQ(check["name"].get<std::string>().rfind("process.", 0), std::string::npos) << check["name"];

    // A check that hangs fails at the limit given, not at its own.
    const ModhostRun hung = runModhost(
        {"validate", brokenPath("legacy_hang_in_main"), "--json", "--only", "^block\\.words$", "--timeout", "0.5"});
    EXPECT_EQ(hung.exitCode, 1) << hung.err;
    const nlohmann::json hangReport = nlohmann::json::parse(hung.out);
    EXPECT_EQ(hangReport["checks"][0]["status"], "failed");
    EXPECT_EQ(hangReport["checks"][0]["expected"], "the check to finish within 0.5 s");
    EXPECT_LT(hangReport["checks"][0]["seconds"].get<double>(), 5.0);

    const ModhostRun fast = runModhost({"validate", brokenPath("write_past_block"), "--seed", "3", "--fail-fast"});
    EXPECT_EQ(fast.exitCode, 1);
    const std::string last = lastLine(fast.out);
    EXPECT_EQ(last.rfind("FAIL: ", 0), 0u) << last;
    EXPECT_NE(last.find("1 failed"), std::string::npos) << last;
    EXPECT_NE(last.find("stopped at the first failure (--fail-fast)"), std::string::npos) << last;

    const nlohmann::json repeated = nlohmann::json::parse(
        runModhost({"validate", osc, "--json", "--seed", "5", "--repeat", "3", "--only", "^exports"}).out);
    ASSERT_EQ(repeated["checks"].size(), 3u);
    for (int round = 0; round < 3; ++round) {
        EXPECT_EQ(repeated["checks"][round]["round"], round);
        EXPECT_EQ(repeated["checks"][round]["seed"], 5 + round);
    }
    EXPECT_EQ(repeated["result"], "PASS");
}

TEST(ModhostValidateForCi, JunitReportHoldsEveryCheckAndItsFailure) {
    const std::string xml = freshFolder("junit") + "/report.xml";
    const ModhostRun run = runModhost({"validate", brokenPath("unwritten_sample"), "--seed", "11", "--only",
                                       "^(process\\.guards|exports\\.)", "--junit", xml});
    EXPECT_EQ(run.exitCode, 1) << run.err;
    std::ifstream in(xml);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(text.rfind("<?xml version=\"1.0\"", 0), 0u) << text;
    EXPECT_NE(text.find("tests=\"2\" failures=\"1\" errors=\"0\""), std::string::npos) << text;
    EXPECT_NE(text.find("<testcase classname=\"exports\" name=\"exports.interface\""), std::string::npos) << text;
    EXPECT_NE(text.find("<testcase classname=\"process\" name=\"process.guards\""), std::string::npos) << text;
    EXPECT_NE(text.find("<failure message=\""), std::string::npos) << text;
    EXPECT_NE(text.find("left unwritten"), std::string::npos) << text;
}

std::vector<nlohmann::json> jsonLines(const std::string& path) {
    std::ifstream in(path);
    std::vector<nlohmann::json> lines;
    for (std::string text; std::getline(in, text);) lines.push_back(nlohmann::json::parse(text, nullptr, false));
    return lines;
}

TEST(ModhostValidateForCi, TraceHoldsEveryCallOfTheFailedCheckInOrder) {
    struct TraceCase {
        const char* plugin;
        const char* check;
        const char* status;
        const char* firstCall;  // the first call between host and plug-in
        const char* lastCall;   // the last line's call ("returned": a dispatcher call's result)
    };
    const TraceCase cases[] = {
        {"unwritten_sample", "process.guards", "failed", "getModuleProperties", "returned"},
        {"crash_on_zero_count", "process.zero-count", "crashed", "getModuleProperties", "process"},
        {"legacy_block_split", "legacy.block-split", "failed", "main", "returned"},
    };
    for (const TraceCase& c : cases) {
        SCOPED_TRACE(c.plugin);
        const std::string trace = freshFolder("trace") + "/calls.jsonl";
        const ModhostRun run = runModhost({"validate", brokenPath(c.plugin), "--seed", "3", "--only",
                                           std::string("^") + c.check + "$", "--trace", trace});
        EXPECT_EQ(run.exitCode, 1) << run.err;
        const std::vector<nlohmann::json> lines = jsonLines(trace);
        ASSERT_GE(lines.size(), 4u) << run.err;
        EXPECT_EQ(lines.front()["check"], c.check);
        EXPECT_EQ(lines.back()["tracedStatus"], c.status) << lines.back();
        // The calls in between: numbered in order, each one JSON line.
        for (std::size_t i = 1; i + 1 < lines.size(); ++i) {
            ASSERT_FALSE(lines[i].is_discarded()) << "line " << i;
            EXPECT_EQ(lines[i]["n"], i) << lines[i];
        }
        EXPECT_EQ(lines[1]["call"], c.firstCall) << lines[1];
        EXPECT_EQ(lines[lines.size() - 2].value("call", "returned"), c.lastCall) << lines[lines.size() - 2];
    }
    // The zero-count crash: the last call is process with a count of 0.
    const std::string trace = freshFolder("trace") + "/crash.jsonl";
    runModhost({"validate", brokenPath("crash_on_zero_count"), "--seed", "3", "--only", "^process\\.zero-count$",
                "--trace", trace});
    const std::vector<nlohmann::json> lines = jsonLines(trace);
    ASSERT_GE(lines.size(), 3u);
    EXPECT_EQ(lines[lines.size() - 2]["count"], 0) << lines[lines.size() - 2];
}

// heap.cycles judges what the plug-in itself keeps, never the heap as a
// whole: a tidy module and one with a one-time table pass, one byte kept per
// life fails with the growth per life, alone and in a full run, on any seed.
TEST(ModhostValidateForCi, AgainstRefusesTheOptionsOfTheChecks) {
    // --against runs fixed scenarios, not checks: an option that picks,
    // repeats, seeds, times, traces or reports checks would be ignored.
    const std::string folder = freshFolder("against");
    const std::vector<std::vector<std::string>> options = {{"--junit", folder + "/report.xml"},
                                                           {"--trace", folder + "/trace.jsonl"},
                                                           {"--only", "^exports"},
                                                           {"--exclude", "heap"},
                                                           {"--repeat", "3"},
                                                           {"--fail-fast"},
                                                           {"--seed", "7"},
                                                           {"--timeout", "5"},
                                                           {"--list"}};
    for (const std::vector<std::string>& option : options) {
        SCOPED_TRACE(option[0]);
        std::vector<std::string> args = {"validate", pluginPath("libbeatdelay.so"), "--against",
                                         pluginPath("libbeatdelay.so")};
        args.insert(args.end(), option.begin(), option.end());
        const ModhostRun run = runModhost(args);
        EXPECT_EQ(run.exitCode, 2) << run.out << run.err;
        EXPECT_TRUE(run.err.find("--against excludes " + option[0]) != std::string::npos ||
                    run.err.find(option[0] + " excludes --against") != std::string::npos)
            << run.err;
        EXPECT_TRUE(run.out.empty()) << run.out;
    }
    EXPECT_TRUE(std::filesystem::is_empty(folder));
}

TEST(ModhostValidate, HeapCyclesJudgesWhatThePluginKeepsPerLife) {
    struct Case {
        const char* plugin;
        const char* status;
        const char* seen;  // part of the finding
    };
    const Case cases[] = {
        {"heap_tidy", "passed", ""},
        {"heap_one_time_table", "passed", ""},
        {"heap_leak_per_life", "failed", "1 byte in 1 block per life"},
    };
    for (const Case& c : cases) {
        for (const char* seed : {"1", "3", "20261224"}) {
            for (bool alone : {true, false}) {
                SCOPED_TRACE(std::string(c.plugin) + " seed " + seed + (alone ? " alone" : " in a full run"));
                std::vector<std::string> arguments{"validate", brokenPath(c.plugin), "--json", "--seed", seed};
                if (alone) arguments.insert(arguments.end(), {"--only", "^heap\\.cycles$"});
                const ModhostRun run = runModhost(arguments);
                EXPECT_EQ(run.exitCode, std::string(c.status) == "passed" ? 0 : 1) << run.out << run.err;
                const nlohmann::json report = nlohmann::json::parse(run.out, nullptr, false);
                ASSERT_FALSE(report.is_discarded()) << run.out;
                const nlohmann::json check = checkNamed(report, "heap.cycles");
                EXPECT_EQ(check["status"], c.status) << check.dump(2);
                EXPECT_NE(check["seen"].get<std::string>().find(c.seen), std::string::npos) << check.dump(2);
            }
        }
    }
}

// Every reproduce line of a text report, run as printed, reports the same
// finding for its check.
TEST(ModhostValidate, EveryReproduceLineReproducesItsFinding) {
    for (const char* plugin : {"heap_leak_per_life", "write_past_block", "crash_on_zero_count"}) {
        SCOPED_TRACE(plugin);
        const ModhostRun full = runModhost({"validate", brokenPath(plugin), "--seed", "5"});
        EXPECT_EQ(full.exitCode, 1) << full.out << full.err;
        const ModhostRun fullJson = runModhost({"validate", brokenPath(plugin), "--seed", "5", "--json"});
        const nlohmann::json report = nlohmann::json::parse(fullJson.out, nullptr, false);
        ASSERT_FALSE(report.is_discarded()) << fullJson.out;
        const auto commands = reproduceCommands(full.out);
        ASSERT_FALSE(commands.empty()) << full.out;
        for (std::vector<std::string> command : commands) {
            SCOPED_TRACE(testing::PrintToString(command));
            const ModhostRun again = runModhost(command);
            EXPECT_EQ(again.exitCode, 1) << again.out << again.err;
            command.push_back("--json");
            const nlohmann::json alone = nlohmann::json::parse(runModhost(command).out, nullptr, false);
            ASSERT_FALSE(alone.is_discarded());
            ASSERT_EQ(alone["checks"].size(), 1u) << alone.dump(2);
            const nlohmann::json& check = alone["checks"][0];
            const nlohmann::json reported = checkNamed(report, check["name"].get<std::string>());
            EXPECT_EQ(check["status"], reported["status"]);
            EXPECT_EQ(check["expected"], reported["expected"]);
            EXPECT_EQ(check["seen"], reported["seen"]);
        }
    }
}

}  // namespace
