// modhost's numeric options: finite, in range and exactly as typed, or a
// usage error (exit status 2) that names the option and the reason, before
// any work is done.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "run_modhost.h"

namespace {

struct OptionCase {
    std::vector<std::string> args;  // after "render LIB -o FILE" or "validate LIB"
    const char* option;             // named in the message
    const char* reason;             // the reason given
};

TEST(ModhostOptions, BadNumbersAreUsageErrorsNamingOptionAndReason) {
    const OptionCase render[] = {
        {{"--seconds", "nan"}, "--seconds", "not a finite number"},
        {{"--seconds", "inf"}, "--seconds", "not a finite number"},
        {{"--seconds", "1s"}, "--seconds", "not a number"},
        {{"--seconds", "5000"}, "--seconds", "out of range (0 to 3600)"},
        {{"--seconds", "1e400"}, "--seconds", "out of range"},
        {{"--rate", "48k"}, "--rate", "not a number"},
        {{"--rate", "44100.5"}, "--rate", "not a whole number"},
        {{"--rate", "10"}, "--rate", "out of range (1000 to 768000)"},
        {{"--block", "0"}, "--block", "out of range"},
        {{"--timeout", "-1"}, "--timeout", "out of range"},
        {{"--at", "1e300:Pitch=6V"}, "--at", "at or after the end"},
        {{"--at", "nan:Pitch=6V"}, "--at", "number of seconds"},
        {{"--pin", "Pitch=1e40"}, "--pin", "out of the range of a stream sample"},
        {{"--pin", "Pitch=1e40V"}, "--pin", "out of the range of a stream sample"},
        {{"--pin", "Pitch=nan"}, "--pin", "neither a number"},
        {{"--pin", "Pitch=ramp:0:1e39"}, "--pin", "out of the range of a stream sample"},
    };
    const std::string wav = freshFolder("options") + "/never.wav";
    for (const OptionCase& c : render) {
        SCOPED_TRACE(c.args[0] + " " + c.args[1]);
        std::vector<std::string> args = {"render", pluginPath("libwavebank.so"), "-o", wav, "--seconds", "0.1"};
        if (c.args[0] == "--seconds") args.resize(4);
        args.insert(args.end(), c.args.begin(), c.args.end());
        const ModhostRun run = runModhost(args);
        EXPECT_EQ(run.exitCode, 2) << run.err;
        EXPECT_NE(run.err.find(c.option), std::string::npos) << run.err;
        EXPECT_NE(run.err.find(c.reason), std::string::npos) << run.err;
        EXPECT_FALSE(std::filesystem::exists(wav));
    }
    const OptionCase validate[] = {
        {{"--seed", "-1"}, "--seed", "out of range (0 to 18446744073709551615)"},
        {{"--seed", "99999999999999999999"}, "--seed", "out of range"},
        {{"--seed", "1.5"}, "--seed", "not a whole number"},
        {{"--seed", "seven"}, "--seed", "not a number"},
        {{"--repeat", "0"}, "--repeat", "out of range"},
        {{"--timeout", "0"}, "--timeout", "out of range"},
    };
    for (const OptionCase& c : validate) {
        SCOPED_TRACE(c.args[0] + " " + c.args[1]);
        std::vector<std::string> args = {"validate", pluginPath("libwavebank.so")};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const ModhostRun run = runModhost(args);
        EXPECT_EQ(run.exitCode, 2) << run.err;
        EXPECT_NE(run.err.find(c.option), std::string::npos) << run.err;
        EXPECT_NE(run.err.find(c.reason), std::string::npos) << run.err;
        EXPECT_TRUE(run.out.empty()) << run.out;
    }
}

TEST(ModhostOptions, EveryCommandReadsItsNumbersAlikeBeforeAnyWork) {
    // The same reader for every numeric option of every command: the same
    // words for the same fault, exit 2, and nothing measured, played or
    // fuzzed (play's cases need no JACK server: the numbers come first).
    const std::string oscillator = pluginPath("libwavebank.so");
    const std::string tempo = pluginPath("libbeatdelay.so");
    const std::string mid = freshFolder("options") + "/one.mid";
    std::ofstream(mid, std::ios::binary) << std::string("MThd\0\0\0\6\0\0\0\1\0\x60MTrk\0\0\0\4\0\xff\x2f\0", 26);
    struct Case {
        std::vector<std::string> args;
        const char* message;
    };
    const Case cases[] = {
        {{"bench", tempo, "--seconds", "nan"}, "--seconds: \"nan\" is not a finite number"},
        {{"bench", tempo, "--seconds", "inf"}, "--seconds: \"inf\" is not a finite number"},
        {{"bench", tempo, "--seconds", "0"}, "--seconds: 0 is out of range (0.001 to 600)"},
        {{"bench", tempo, "--rate", "48k"}, "--rate: \"48k\" is not a number"},
        {{"bench", tempo, "--rate", "10"}, "--rate: 10 is out of range (1000 to 768000)"},
        {{"bench", tempo, "--block", "64.5"}, "--block: \"64.5\" is not a whole number"},
        {{"bench", tempo, "--runs", "7 "}, "--runs: \"7 \" is not a number"},
        {{"bench", tempo, "--runs", "0x7"}, "--runs: \"0x7\" is not a number"},
        {{"bench", tempo, "--timeout", "-1"}, "--timeout: -1 is out of range (0 to 86400)"},
        {{"play", tempo, "--seconds", "nan"}, "--seconds: \"nan\" is not a finite number"},
        {{"play", tempo, "--seconds", "-1"}, "--seconds: -1 is out of range (0 to "},
        {{"play", tempo, "--instances", "2x"}, "--instances: \"2x\" is not a number"},
        {{"play", tempo, "--instances", "0"}, "--instances: 0 is out of range (1 to 256)"},
        {{"play", oscillator, "--midi", "--cc", "1x=Wave"}, "--cc: \"1x\" is not a number"},
        {{"play", oscillator, "--midi", "--cc", "128=Wave"}, "--cc: 128 is out of range (0 to 127)"},
        {{"fuzz", tempo, "--seconds", "nan"}, "--seconds: \"nan\" is not a finite number"},
        {{"fuzz", tempo, "--seconds", "1e9"}, "--seconds: 1e9 is out of range (0.1 to 86400)"},
        {{"fuzz", tempo, "-j", "two"}, "--jobs: \"two\" is not a number"},
        {{"fuzz", tempo, "--case-timeout", "inf"}, "--case-timeout: \"inf\" is not a finite number"},
        {{"fuzz", tempo, "--seed", "-1"}, "--seed: -1 is out of range (0 to 18446744073709551615)"},
        {{"fuzz", tempo, "--seed", "7x"}, "--seed: \"7x\" is not a number"},
        {{"fuzz", tempo, "--reproduce", "1.5"}, "--reproduce: \"1.5\" is not a whole number"},
        {{"render", oscillator, "-o", "-", "--midi", mid, "--midi-channel", "0"},
         "--midi-channel: 0 is out of range (1 to 16)"},
        {{"render", oscillator, "-o", "-", "--midi", mid, "--midi-channel", "nan"},
         "--midi-channel: \"nan\" is not a finite number"},
        {{"render", oscillator, "-o", "-", "--midi", mid, "--midi-channel", "1.0e1x"},
         "--midi-channel: \"1.0e1x\" is not a number"},
        {{"render", oscillator, "-o", "-", "--rate", "48k"}, "--rate: \"48k\" is not a number"},
        {{"info", oscillator, "--timeout", "nan"}, "--timeout: \"nan\" is not a finite number"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args[0] + " " + c.args[2] + " " + c.args.back());
        const ModhostRun run = runModhost(c.args);
        EXPECT_EQ(run.exitCode, 2) << run.err;
        EXPECT_NE(run.err.find("modhost: " + std::string(c.message)), std::string::npos) << run.err;
        EXPECT_TRUE(run.out.empty()) << run.out;
    }
}

TEST(ModhostOptions, EveryHelpEndsWithTheOneExitStatusTable) {
    // "": modhost --help itself.
    for (const char* command :
         {"", "info", "render", "timeline-template", "diff", "fuzz", "validate", "demo", "play", "bench"}) {
        SCOPED_TRACE(command);
        const ModhostRun help = runModhost(*command == '\0' ? std::vector<std::string>{"--help"}
                                                            : std::vector<std::string>{command, "--help"});
        EXPECT_EQ(help.exitCode, 0) << help.err;
        const std::size_t first = help.out.find("Exit status");
        ASSERT_NE(first, std::string::npos) << help.out;
        EXPECT_EQ(help.out.find("Exit status", first + 1), std::string::npos) << help.out;
        // 1 is not validate's alone.
        for (const char* user : {"validate, demo", "diff", "validate --against", "fuzz"})
            EXPECT_NE(help.out.find(user, first), std::string::npos) << user << " in\n" << help.out;
    }
}

TEST(ModhostOptions, GoodNumbersAreTakenAsTyped) {
    const std::string wav = freshFolder("options") + "/taken.wav";
    const ModhostRun run = runModhost({"render", pluginPath("libbeatdelay.so"), "-o", wav, "--seconds", "+0.25",
                                       "--rate", "48e3", "--pin", "BPM=120"});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_NE(run.out.find("12000 frames at 48000 Hz"), std::string::npos) << run.out;
    const ModhostRun seeded =
        runModhost({"validate", pluginPath("libbeatdelay.so"), "--seed", "18446744073709551615", "--only", "^exports"});
    EXPECT_EQ(seeded.exitCode, 0) << seeded.err;
    EXPECT_NE(seeded.out.find("seed 18446744073709551615"), std::string::npos) << seeded.out;
}

}  // namespace
