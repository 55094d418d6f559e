// modhost's numeric options: finite, in range and exactly as typed, or a
// usage error (exit status 2) that names the option and the reason, before
// any work is done.
#include <gtest/gtest.h>

#include <filesystem>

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
