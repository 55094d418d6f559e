// modhost fuzz: a bounded run over both plug-ins finds nothing; on broken
// plug-ins it finds the fault, saves the seed, and --reproduce shrinks the
// case to the few calls that show it. Also the fault an early run found in
// the oscillator, pinned down on its own.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <regex>

#include "guarded_buffer.h"
#include "engine/instance/plugin_instance.h"
#include "run_modhost.h"
#include "shared_library.h"

namespace fs = std::filesystem;

TEST(ModhostFuzz, BoundedRunOverBothPluginsFindsNothing) {
    for (const char* plugin : {"libwavebank.so", "libbeatdelay.so"}) {
        SCOPED_TRACE(plugin);
        const std::string findings = freshFolder("fuzz") + "/findings";
        const ModhostRun run = runModhost(
            {"fuzz", pluginPath(plugin), "--seconds", "2", "-j", "2", "--seed", "1", "--findings", findings});
        EXPECT_EQ(run.exitCode, 0) << run.out << run.err;
        std::smatch rate;
        ASSERT_TRUE(std::regex_search(run.out, rate, std::regex("([0-9]+) executions in [0-9.]+ s \\(([0-9]+)/s\\)")))
            << run.out;
        EXPECT_GT(std::stoll(rate[1]), 100) << run.out;
        EXPECT_NE(run.out.find("0 finding(s)"), std::string::npos) << run.out;
        EXPECT_FALSE(fs::exists(findings)) << "nothing to save";
        std::cout << "    " << plugin << ": " << run.out.substr(0, run.out.find('\n')) << "\n";
    }
}

TEST(ModhostFuzz, FindsSavesAndShrinksEachFault) {
    struct Broken {
        const char* name;
        const char* kind;
        const char* what;
    };
    // A write one past a block that ends at the buffer's end meets the
    // fence and is a crash; elsewhere the guard check sees it. (A crash is
    // a signal, or under a sanitizer the exit status of its report.)
    for (const Broken& broken : {Broken{"write_past_block", "invariant", "written outside"},
                                 Broken{"write_past_block", "crash", "crash: the process "},
                                 Broken{"unwritten_sample", "invariant", "left unwritten"},
                                 Broken{"crash_on_zero_count", "crash", "crash: the process "}}) {
        SCOPED_TRACE(broken.name);
        const std::string findings = freshFolder("fuzz") + "/findings";
        const ModhostRun run =
            runModhost({"fuzz", brokenPath(broken.name), "--seconds", "1", "--seed", "7", "--findings", findings});
        EXPECT_EQ(run.exitCode, 1) << run.out << run.err;
        EXPECT_NE(run.out.find(std::string("FINDING  ") + broken.kind), std::string::npos) << run.out;
        EXPECT_NE(run.out.find(broken.what), std::string::npos) << run.out;

        // The saved finding names its seed, which reproduces it alone.
        ASSERT_TRUE(fs::exists(findings));
        nlohmann::json finding;
        for (const fs::directory_entry& saved : fs::directory_iterator(findings)) {
            std::ifstream in(saved.path());
            const auto json = nlohmann::json::parse(in, nullptr, false);
            if (!json.is_discarded() && json["kind"] == broken.kind) finding = json;
        }
        ASSERT_FALSE(finding.is_null()) << run.out;
        const ModhostRun again = runModhost(
            {"fuzz", brokenPath(broken.name), "--reproduce", std::to_string(finding["seed"].get<uint64_t>())});
        EXPECT_EQ(again.exitCode, 1) << again.out << again.err;
        EXPECT_NE(again.out.find(broken.what), std::string::npos) << again.out;
        // Rate, block size, open and one block are all it takes (and perhaps
        // an input signal): the shortest sequence found ends in that block.
        std::smatch size;
        ASSERT_TRUE(std::regex_search(again.out, size, std::regex("shortest failing sequence found \\(([0-9]+) of")))
            << again.out;
        EXPECT_LE(std::stoi(size[1]), 5) << again.out;
        EXPECT_NE(again.out.find("Process start"), std::string::npos) << again.out;
    }
    const ModhostRun passes = runModhost({"fuzz", pluginPath("libbeatdelay.so"), "--reproduce", "12345"});
    EXPECT_EQ(passes.exitCode, 0) << passes.out;
    EXPECT_NE(passes.out.find("no finding"), std::string::npos) << passes.out;
}

// A warning (a non-finite output sample) names a seed and the command that
// reproduces it; that command shows the warning, shrunk like a finding, and
// like the session counts it as no finding (exit 0).
TEST(ModhostFuzz, AWarningsSeedReproducesTheWarning) {
    const std::string findings = freshFolder("fuzz") + "/findings";
    const ModhostRun run =
        runModhost({"fuzz", brokenPath("nan_output"), "--seconds", "0.5", "--seed", "1", "--findings", findings});
    EXPECT_EQ(run.exitCode, 0) << run.out << run.err;
    std::smatch warning;
    ASSERT_TRUE(
        std::regex_search(run.out, warning,
                          std::regex("warning: [0-9]+ case\\(s\\) with a non-finite output sample, first: "
                                     "seed ([0-9]+) [^;]*is not finite; modhost fuzz (\\S+) --reproduce ([0-9]+)")))
        << run.out;
    EXPECT_EQ(warning[1], warning[3]) << run.out;
    EXPECT_EQ(warning[2], brokenPath("nan_output"));
    const ModhostRun again = runModhost({"fuzz", brokenPath("nan_output"), "--reproduce", warning[3]});
    EXPECT_EQ(again.exitCode, 0) << again.out << again.err;
    EXPECT_EQ(again.out.find("no finding: the case passes"), std::string::npos) << again.out;
    EXPECT_NE(again.out.find("warning: sample "), std::string::npos) << again.out;
    std::smatch size;
    ASSERT_TRUE(
        std::regex_search(again.out, size, std::regex("shortest sequence with the warning found \\(([0-9]+) of")))
        << again.out;
    EXPECT_LE(std::stoi(size[1]), 5) << again.out;
    EXPECT_NE(again.out.find("is not finite\n"), std::string::npos) << again.out;
}

// A findings folder that cannot be made or written is refused before the
// session starts, with the path and the system's reason, not at the first
// finding (whose description was then lost).
TEST(ModhostFuzz, AnUnwritableFindingsFolderIsRefusedBeforeTheRun) {
    const std::string folder = freshFolder("fuzz-unwritable");
    std::ofstream(folder + "/file") << "a file, not a folder\n";
    struct Case {
        std::string path;
        std::string reason;
    };
    std::vector<Case> cases = {
        {folder + "/file", "not a directory"},
        {folder + "/file/findings", "is not a directory"},
        {"/sys/findings", "cannot create a folder in /sys: "},  // EPERM for root, EACCES for others
    };
    if (geteuid() != 0) {
        fs::create_directory(folder + "/locked");
        fs::permissions(folder + "/locked", fs::perms::owner_read | fs::perms::owner_exec);
        cases.push_back({folder + "/locked", "cannot create a file in it: Permission denied"});
        cases.push_back({folder + "/locked/new/findings", "cannot create a folder in " + folder + "/locked"});
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        const ModhostRun run =
            runModhost({"fuzz", brokenPath("write_past_block"), "--seconds", "30", "--findings", c.path});
        EXPECT_EQ(run.exitCode, 6) << run.out << run.err;
        EXPECT_EQ(run.out, "") << "no case ran";
        EXPECT_NE(run.err.find("modhost: " + c.path + ": cannot be written (--findings): "), std::string::npos)
            << run.err;
        EXPECT_NE(run.err.find(c.reason), std::string::npos) << run.err;
    }
    // Checking a folder that can be made leaves nothing behind.
    const ModhostRun clean = runModhost({"fuzz", pluginPath("libbeatdelay.so"), "--seconds", "0.2", "--seed", "1",
                                         "--findings", folder + "/new/findings"});
    EXPECT_EQ(clean.exitCode, 0) << clean.out << clean.err;
    EXPECT_FALSE(fs::exists(folder + "/new"));
    std::vector<std::string> left;
    for (const fs::directory_entry& entry : fs::directory_iterator(folder))
        left.push_back(entry.path().filename().string());
    std::sort(left.begin(), left.end());
    EXPECT_EQ(left, (geteuid() != 0 ? std::vector<std::string>{"file", "locked"} : std::vector<std::string>{"file"}));
}

TEST(ModhostFuzz, NumbersAreTakenExactlyAsTyped) {
    for (const auto& [option, value] : {std::pair{"--seconds", "nan"},
                                        {"--seconds", "0"},
                                        {"--case-timeout", "inf"},
                                        {"--seed", "-1"},
                                        {"--seed", "99999999999999999999"},
                                        {"--seed", "7x"},
                                        {"--reproduce", "-3"},
                                        {"-j", "0"}}) {
        const ModhostRun run = runModhost({"fuzz", pluginPath("libbeatdelay.so"), option, value});
        EXPECT_EQ(run.exitCode, 2) << option << " " << value << ": " << run.out << run.err;
    }
}

TEST(ModhostFuzz, AHangIsAFindingAndTheRunGoesOn) {
    const std::string findings = freshFolder("fuzz") + "/findings";
    const ModhostRun run = runModhost({"fuzz", brokenPath("hang_on_seven"), "--seconds", "3", "--seed", "5",
                                       "--case-timeout", "0.5", "--findings", findings});
    EXPECT_EQ(run.exitCode, 1) << run.out << run.err;
    EXPECT_NE(run.out.find("FINDING  hang: still running after 0.5 s"), std::string::npos) << run.out;
    std::smatch restarts;
    ASSERT_TRUE(std::regex_search(run.out, restarts, std::regex("([0-9]+) worker restart\\(s\\)"))) << run.out;
    EXPECT_GE(std::stoi(restarts[1]), 1) << "the worker was started again after the hang";
}

// The first fuzzing run of the oscillator crashed it with "Open, Process
// start 2 count 0" on buffers of 2 samples: it read its Pitch and Detune
// samples at the start offset even for an empty stretch, one past the end
// of the buffer.
TEST(OscillatorBlockOfZero, AtTheBufferEndReadsNothing) {
    EXPECT_EXIT(
        {
            const SharedLibrary library = SharedLibrary::open(pluginPath("libwavebank.so"));
            const auto instance = PluginInstance::create(library);
            std::vector<std::unique_ptr<GuardedBuffer>> buffers;
            for (const PinInfo& pin : instance->pins()) {
                if (!pin.isStream()) continue;
                buffers.push_back(std::make_unique<GuardedBuffer>(2, GuardedBuffer::Fence::End));
                if (!instance->bindStream(pin.index, buffers.back()->data())) std::exit(3);
            }
            instance->setSampleRate(44100.0f);
            instance->setBlockSize(2);
            instance->open();
            instance->process(2, 0);
            instance->close();
            std::exit(0);
        },
        ::testing::ExitedWithCode(0), "");
}
