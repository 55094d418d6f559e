// modhost render: the WAV file it writes, read back with libsndfile.
#include <gtest/gtest.h>
#include <sndfile.h>

#include <cmath>
#include <filesystem>

#include "measured_hertz.h"
#include "run_modhost.h"
#include "wav_io.h"

namespace {

struct PitchCase {
    int rate;
    const char* seconds;
    const char* pitch;
    const char* block;
    double hertz;
};

TEST(ModhostRender, OscillatorWavHasTheAskedLengthRateAndPitch) {
    const PitchCase cases[] = {
        {44100, "1", "0.5", "256", 440.0},
        {48000, "1.5", "0.6", "7", 880.0},
        {96000, "0.5", "0.4", "1024", 220.0},
        {22050, "2", "5V", "64", 440.0},  // 5 volts is 0.5
    };
    for (const PitchCase& c : cases) {
        SCOPED_TRACE(std::string("rate ") + std::to_string(c.rate) + ", pitch " + c.pitch);
        const std::string wav = freshFolder("render") + "/osc.wav";
        const ModhostRun run = runModhost({"render", pluginPath("libwavebank.so"), "-o", wav, "--seconds", c.seconds,
                                           "--rate", std::to_string(c.rate), "--block", c.block, "--pin",
                                           std::string("Pitch=") + c.pitch, "--pin", "Wave=Sine"});
        ASSERT_EQ(run.exitCode, 0) << run.err;
        const Wav read = readWav(wav);
        EXPECT_EQ(read.rate, c.rate);
        EXPECT_EQ(read.channels, 1);
        EXPECT_EQ(read.format, SF_FORMAT_WAV | SF_FORMAT_FLOAT);
        EXPECT_EQ(read.samples.size(), static_cast<std::size_t>(std::llround(std::stod(c.seconds) * c.rate)));
        EXPECT_NEAR(measuredHertz(read.samples, 0, read.samples.size(), c.rate), c.hertz, c.hertz * 1e-3);
        float peak = 0.0f;
        for (const float s : read.samples) peak = std::max(peak, std::fabs(s));
        EXPECT_NEAR(peak, 0.5f, 0.01f);  // the sine row peaks at 5 volts
    }
}

TEST(ModhostRender, NewerGenerationChangesLandAtTheBlockBoundary) {
    // On/Off switched off at 0.5 s = sample 22050, inside the block that
    // starts at 22016 (blocks of 256): silent from that block on.
    const std::string wav = freshFolder("render") + "/off.wav";
    const ModhostRun run = runModhost({"render", pluginPath("libwavebank.so"), "-o", wav, "--seconds", "1", "--pin",
                                       "Pitch=0.5", "--at", "0.5:On/Off=Off"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const Wav read = readWav(wav);
    ASSERT_EQ(read.samples.size(), 44100u);
    bool soundBefore = false;
    for (std::size_t i = 0; i < 22016; ++i) soundBefore = soundBefore || read.samples[i] != 0.0f;
    EXPECT_TRUE(soundBefore);
    for (std::size_t i = 22016; i < read.samples.size(); ++i) ASSERT_EQ(read.samples[i], 0.0f) << "sample " << i;
    EXPECT_NE(read.samples[22015], 0.0f);
}

TEST(ModhostRender, OlderGenerationChangesLandAtTheirExactSample) {
    // 120 BPM, a quarter note: 0.5 s, written as 0.005; dotted from sample
    // 30001 on, which the module halves (its definition of dotted).
    const std::string wav = freshFolder("render") + "/tempo.wav";
    const ModhostRun run =
        runModhost({"render", pluginPath("libbeatdelay.so"), "-o", wav, "--seconds", "1", "--block", "1000", "--pin",
                    "BPM=120", "--pin", "quantize=1/4 note", "--at", "0.6803:dotted=YES"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const Wav read = readWav(wav);
    ASSERT_EQ(read.samples.size(), 44100u);
    const std::size_t at = 30001;
    for (std::size_t i = 0; i < at; ++i) ASSERT_EQ(read.samples[i], 0.005f) << "sample " << i;
    for (std::size_t i = at; i < read.samples.size(); ++i) ASSERT_EQ(read.samples[i], 0.0025f) << "sample " << i;
}

TEST(ModhostRender, StreamRampRunsSampleBySample) {
    const std::string wav = freshFolder("render") + "/ramp.wav";
    const ModhostRun run = runModhost({"render", pluginPath("libbeatdelay.so"), "-o", wav, "--seconds", "0.5", "--pin",
                                       "BPM=ramp:60:180", "--pin", "quantize=2"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const Wav read = readWav(wav);
    ASSERT_EQ(read.samples.size(), 22050u);
    EXPECT_FLOAT_EQ(read.samples.front(), 0.01f);  // 60 BPM: a beat is 1 s
    EXPECT_FLOAT_EQ(read.samples.back(), 60.0f / 180.0f / 100.0f);
    for (std::size_t i = 1; i < read.samples.size(); ++i) ASSERT_LE(read.samples[i], read.samples[i - 1]);
}

TEST(ModhostRender, AnExistingFileIsReplacedOnlyWithOverwrite) {
    const std::string wav = freshFolder("render") + "/kept.wav";
    const std::vector<std::string> args = {"render", pluginPath("libwavebank.so"), "-o", wav, "--seconds", "0.1"};
    ASSERT_EQ(runModhost(args).exitCode, 0);
    const auto size = std::filesystem::file_size(wav);
    {
        std::vector<std::string> longer = args;
        longer[5] = "0.2";
        const ModhostRun refused = runModhost(longer);
        EXPECT_EQ(refused.exitCode, 5);
        EXPECT_NE(refused.err.find("--overwrite"), std::string::npos) << refused.err;
        EXPECT_EQ(std::filesystem::file_size(wav), size);
        longer.push_back("--overwrite");
        EXPECT_EQ(runModhost(longer).exitCode, 0);
        EXPECT_GT(std::filesystem::file_size(wav), size);
    }
}

TEST(ModhostRender, BadPinSettingsAreUsageErrors) {
    const std::string wav = freshFolder("render") + "/never.wav";
    const std::string osc = pluginPath("libwavebank.so");
    const std::vector<std::vector<std::string>> bad = {
        {"--pin", "Nope=1"},       // no such pin
        {"--pin", "Wave=Square"},  // no such label
        {"--pin", "Wave=40"},      // no such choice
        {"--pin", "Pitch=loud"},   // no number
        {"--pin", "Output=1"},     // an output
        {"--pin", "Pitch"},        // no '='
        {"--at", "9:Wave=Saw"},    // after the end
        {"--at", "x:Wave=Saw"},    // no time
        {"--rate", "10"},          // outside 1000..768000
    };
    for (const auto& extra : bad) {
        SCOPED_TRACE(extra[0] + " " + extra[1]);
        std::vector<std::string> args = {"render", osc, "-o", wav};
        args.insert(args.end(), extra.begin(), extra.end());
        const ModhostRun run = runModhost(args);
        EXPECT_EQ(run.exitCode, 2) << run.err;
        EXPECT_FALSE(std::filesystem::exists(wav));
    }
    EXPECT_EQ(runModhost({"render", "/nonexistent.so", "-o", wav}).exitCode, 3);
}

}  // namespace
