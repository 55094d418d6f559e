// modhost validate: passes our plug-ins, and fails small broken ones with
// the check that names their fault.
#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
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
    const char* plugin;  // a broken plug-in of tests/plugins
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

// A module whose makeModule or main never returns: one check meets the
// hang, and once creating an instance on its own hangs too, the checks that
// need one are reported as not run, with the reason, instead of each
// waiting for its limit. The checks that need no instance still run.
TEST(ModhostValidate, AModuleThatHangsInCreationCostsOneLimitNotEveryCheck) {
    struct Case {
        const char* plugin;
        const char* call;  // the call underway, in the reason
    };
    for (const Case& c : {Case{"hang_in_create", "makeModule"}, Case{"legacy_hang_in_main", "main"}}) {
        SCOPED_TRACE(c.plugin);
        const std::string xml = freshFolder("hang-create") + "/report.xml";
        const auto started = std::chrono::steady_clock::now();
        const ModhostRun run =
            runModhost({"validate", brokenPath(c.plugin), "--seed", "3", "--timeout", "0.5", "--json", "--junit", xml});
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
        EXPECT_EQ(run.exitCode, 1) << run.out << run.err;
        EXPECT_LT(seconds, 8.0) << "every check waited for its limit";
        const nlohmann::json report = nlohmann::json::parse(run.out, nullptr, false);
        ASSERT_FALSE(report.is_discarded()) << run.out;
        int failed = 0, skipped = 0;
        for (const auto& check : report["checks"]) {
            const std::string name = check["name"];
            const std::string detail = check["detail"];
            SCOPED_TRACE(name);
            if (name == "exports.interface" || name == "module.properties") {
                EXPECT_EQ(check["status"], "passed") << check.dump(2);
            } else if (check["status"] == "failed") {
                ++failed;
                EXPECT_EQ(check["expected"], "the check to finish within 0.5 s") << check.dump(2);
                EXPECT_NE(detail.find("did not return within 0.5 s"), std::string::npos) << detail;
            } else {
                ++skipped;
                EXPECT_EQ(check["status"], "skipped") << check.dump(2);
                EXPECT_EQ(detail.rfind("not run: ", 0), 0u) << detail;
                EXPECT_NE(detail.find("did not return within 0.5 s"), std::string::npos) << detail;
                EXPECT_NE(detail.find(c.call), std::string::npos) << detail;
            }
        }
        EXPECT_EQ(failed, 1) << run.out;
        EXPECT_GE(skipped, 10) << run.out;
        EXPECT_EQ(report["summary"]["skipped"], skipped);
        // The JUnit report says the same.
        std::ifstream in(xml);
        const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        EXPECT_NE(text.find("<skipped message=\"not run: "), std::string::npos) << text;
        EXPECT_NE(text.find("skipped=\"" + std::to_string(skipped) + "\""), std::string::npos) << text;
    }
    // And the text report.
    const ModhostRun text = runModhost({"validate", brokenPath("hang_in_create"), "--seed", "3", "--timeout", "0.5"});
    EXPECT_EQ(text.exitCode, 1) << text.err;
    EXPECT_NE(text.out.find("skipped  "), std::string::npos) << text.out;
    EXPECT_NE(text.out.find("not run: makeModule"), std::string::npos) << text.out;
    EXPECT_NE(lastLine(text.out).find(" 1 failed, 0 crashed, 0 warnings, "), std::string::npos) << text.out;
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

std::string fileText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// A library that cannot be loaded (exit 3) or ends the process as it loads
// (exit 4) still leaves CI a report: the load as its one failed test case,
// with the message printed.
TEST(ModhostValidateForCi, JunitReportNamesALoadThatFailed) {
    struct Case {
        std::string library;
        int exitCode;
        const char* type;
        const char* said;  // part of the message
    };
    const std::string folder = freshFolder("junit-load");
    const Case cases[] = {
        {folder + "/absent.so", 3, "not-loadable", "no such file"},
        {brokenPath("unrelated"), 3, "not-loadable", "not a plug-in"},
        {brokenPath("exit_at_load"), 4, "failed-at-load", "ended the process itself"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.library);
        const std::string xml = folder + "/report.xml";
        std::filesystem::remove(xml);
        const ModhostRun run = runModhost({"validate", c.library, "--junit", xml});
        EXPECT_EQ(run.exitCode, c.exitCode) << run.err;
        const std::string text = fileText(xml);
        ASSERT_FALSE(text.empty()) << "no JUnit report; stderr: " << run.err;
        EXPECT_NE(text.find("tests=\"1\" failures=\"1\""), std::string::npos) << text;
        EXPECT_NE(text.find("<testcase classname=\"library\" name=\"library.load\""), std::string::npos) << text;
        EXPECT_NE(text.find(std::string("type=\"") + c.type + "\""), std::string::npos) << text;
        // The message is the first line printed, word for word.
        const std::string printed = run.err.substr(0, run.err.find('\n'));
        ASSERT_EQ(printed.rfind("modhost: ", 0), 0u) << run.err;
        std::string escaped;
        for (const char ch : printed.substr(9)) escaped += ch == '"' ? std::string("&quot;") : std::string(1, ch);
        EXPECT_NE(text.find("<failure message=\"" + escaped + "\""), std::string::npos) << text << "\n" << run.err;
        EXPECT_NE(text.find(c.said), std::string::npos) << text;
    }
}

// An unwritable --junit path is refused before any check runs, naming the
// path and the system's reason; checking it leaves nothing behind and does
// not touch a report that is there.
TEST(ModhostValidateForCi, AnUnwritableJunitPathIsRefusedBeforeTheChecks) {
    const std::string folder = freshFolder("junit-unwritable");
    std::ofstream(folder + "/file") << "a file, not a folder\n";
    std::filesystem::create_directory(folder + "/dir");
    struct Case {
        std::string path;
        const char* reason;
    };
    std::vector<Case> cases = {
        {folder + "/missing/report.xml", "No such file or directory"},
        {folder + "/file/report.xml", "Not a directory"},
        {folder + "/dir", "a directory"},
        {"/sys/report.xml", "cannot create a file in /sys: "},  // EPERM for root, EACCES for others
    };
    if (geteuid() != 0) {
        std::filesystem::create_directory(folder + "/locked");
        std::filesystem::permissions(folder + "/locked",
                                     std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec);
        cases.push_back({folder + "/locked/report.xml", "Permission denied"});
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        const ModhostRun run = runModhost({"validate", pluginPath("libwavebank.so"), "--junit", c.path});
        EXPECT_EQ(run.exitCode, 6) << run.out << run.err;
        EXPECT_EQ(run.out, "") << "no check ran";
        EXPECT_NE(run.err.find("modhost: " + c.path + ": cannot be written (--junit): "), std::string::npos) << run.err;
        EXPECT_NE(run.err.find(c.reason), std::string::npos) << run.err;
    }
    // A run that ends before its report (no check matches) leaves an
    // existing report as it was and its folder as it was.
    const std::string old = folder + "/dir/old.xml";
    std::ofstream(old) << "<old/>\n";
    const ModhostRun none =
        runModhost({"validate", pluginPath("libwavebank.so"), "--only", "nothing-matches", "--junit", old});
    EXPECT_EQ(none.exitCode, 2) << none.err;
    EXPECT_EQ(fileText(old), "<old/>\n");
    const ModhostRun fresh = runModhost(
        {"validate", pluginPath("libwavebank.so"), "--only", "nothing-matches", "--junit", folder + "/dir/new.xml"});
    EXPECT_EQ(fresh.exitCode, 2) << fresh.err;
    std::vector<std::string> left;
    for (const auto& entry : std::filesystem::directory_iterator(folder + "/dir"))
        left.push_back(entry.path().filename().string());
    EXPECT_EQ(left, std::vector<std::string>{"old.xml"});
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
