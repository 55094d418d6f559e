// modhost render --gain and --normalize: the written samples are the
// plug-in's times one factor, bit for bit as the multiplication gives
// them, whether written to a file or streamed; without either, the file
// holds the plug-in's own samples.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "modhost/output/output_level.h"
#include "run_modhost.h"
#include "wav_io.h"

namespace {

// 0.2 s of the oscillator's Saw with Unison, which peaks above full scale.
std::vector<std::string> loudRender(const std::string& output, const std::vector<std::string>& extra = {}) {
    std::vector<std::string> args = {
        "render",   pluginPath("libwavebank.so"), "-o", output, "--seconds", "0.2", "--pin", "Wave=Saw", "--pin",
        "Unison=On"};
    args.insert(args.end(), extra.begin(), extra.end());
    return args;
}

float peakOf(const std::vector<float>& samples) {
    float peak = 0.0f;
    for (const float sample : samples) peak = std::max(peak, std::fabs(sample));
    return peak;
}

// The plug-in's own samples, once per test process.
const std::vector<float>& plainSamples() {
    static const std::vector<float> samples = [] {
        const std::string wav = freshFolder("level") + "/plain.wav";
        const ModhostRun run = runModhost(loudRender(wav));
        EXPECT_EQ(run.exitCode, 0) << run.err;
        return readWav(wav).samples;
    }();
    return samples;
}

TEST(ModhostOutputLevel, GainScalesEverySampleByItsFactor) {
    const std::vector<float>& plain = plainSamples();
    ASSERT_FALSE(plain.empty());
    ASSERT_GT(peakOf(plain), 1.0f) << "the fixture must go past full scale";
    for (const double db : {0.0, -6.2, 3.5, -100.0}) {
        SCOPED_TRACE(db);
        std::ostringstream text;
        text << db;
        const std::string wav = freshFolder("level") + "/gain.wav";
        const ModhostRun run = runModhost(loudRender(wav, {"--gain", text.str()}));
        ASSERT_EQ(run.exitCode, 0) << run.err;
        const std::vector<float> scaled = readWav(wav).samples;
        ASSERT_EQ(scaled.size(), plain.size());
        const float factor = gainFactor(db);
        for (std::size_t i = 0; i < plain.size(); ++i) ASSERT_EQ(scaled[i], plain[i] * factor) << "sample " << i;
        EXPECT_NE(run.out.find(", gain " + decibelText(db)), std::string::npos) << run.out;
    }
}

TEST(ModhostOutputLevel, NormalizeBringsThePeakToItsTargetAndNoFurther) {
    const std::vector<float>& plain = plainSamples();
    ASSERT_FALSE(plain.empty());
    for (const double target : {0.0, -1.0, -20.5}) {
        SCOPED_TRACE(target);
        const std::string option = target == 0.0 ? "--normalize" : "--normalize=" + std::to_string(target);
        const std::string wav = freshFolder("level") + "/normalized.wav";
        const ModhostRun run = runModhost(loudRender(wav, {option}));
        ASSERT_EQ(run.exitCode, 0) << run.err;
        const std::vector<float> scaled = readWav(wav).samples;
        ASSERT_EQ(scaled.size(), plain.size());
        const float factor = normalizingFactor(peakOf(plain), target);
        for (std::size_t i = 0; i < plain.size(); ++i) ASSERT_EQ(scaled[i], plain[i] * factor) << "sample " << i;
        const float peak = peakOf(scaled), wanted = gainFactor(target);
        EXPECT_LE(peak, wanted);
        EXPECT_GT(peak, wanted * (1.0f - 1e-6f));
        EXPECT_EQ(run.err.find("above full scale"), std::string::npos) << run.err;
        EXPECT_NE(run.out.find(", peak " + peakText(peak)), std::string::npos) << run.out;
    }
}

TEST(ModhostOutputLevel, NormalizedOntoAStreamIsTheSameFile) {
    // A stream gets the render from a scratch file once it is scaled.
    const std::string folder = freshFolder("level");
    const ModhostRun toFile = runModhost(loudRender(folder + "/file.wav", {"--normalize=-3"}));
    const ModhostRun toStream = runModhost(loudRender("-", {"--normalize=-3"}));
    ASSERT_EQ(toFile.exitCode, 0) << toFile.err;
    ASSERT_EQ(toStream.exitCode, 0) << toStream.err;
    std::ifstream in(folder + "/file.wav", std::ios::binary);
    std::stringstream file;
    file << in.rdbuf();
    EXPECT_TRUE(file.str() == toStream.out) << "the streamed WAV differs from the file";
    EXPECT_NE(toStream.err.find("normalized to -3 dBFS"), std::string::npos) << toStream.err;
}

TEST(ModhostOutputLevel, NormalizingSilenceLeavesIt) {
    EXPECT_EQ(normalizingFactor(0.0f, 0.0), 1.0f);
    const std::string wav = freshFolder("level") + "/silent.wav";
    const ModhostRun run = runModhost(
        {"render", pluginPath("libwavebank.so"), "-o", wav, "--seconds", "0.1", "--pin", "On/Off=Off", "--normalize"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_NE(run.out.find("silent: nothing to normalize"), std::string::npos) << run.out;
    EXPECT_EQ(peakOf(readWav(wav).samples), 0.0f);
}

TEST(ModhostOutputLevel, TheFactorNeverTakesThePeakPastItsTarget) {
    // Peaks whose quotient rounds up in float: the factor steps down.
    for (const float peak : {2.01886034f, 3.0f, 1.1f, 0.3f, 7e-5f, 4.1f, 1.0f}) {
        for (const double target : {0.0, -0.1, -1.0, -6.0}) {
            SCOPED_TRACE(std::to_string(peak) + " to " + std::to_string(target));
            const float factor = normalizingFactor(peak, target);
            EXPECT_LE(peak * factor, gainFactor(target));
            // and stops a rounding step or two below it at most.
            EXPECT_GE(peak * factor, gainFactor(target) * (1.0f - 0x1p-22f));
        }
    }
}

TEST(ModhostOutputLevel, BadLevelsAreUsageErrors) {
    const std::string wav = freshFolder("level") + "/never.wav";
    const struct {
        std::vector<std::string> extra;
        const char* message;
    } cases[] = {
        {{"--gain", "loud"}, "--gain: \"loud\" is not a number"},
        {{"--gain", "nan"}, "--gain: \"nan\" is not a finite number"},
        {{"--gain", "200"}, "--gain: 200 is out of range (-100 to 100)"},
        {{"--normalize=1"}, "--normalize: 1 is out of range (-100 to 0)"},
        {{"--normalize=-1dB"}, "--normalize: \"-1dB\" is not a number"},
        {{"--gain", "-6", "--normalize"}, "excludes"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message);
        const ModhostRun run = runModhost(loudRender(wav, c.extra));
        EXPECT_EQ(run.exitCode, 2) << run.err;
        EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
        EXPECT_FALSE(std::filesystem::exists(wav));
    }
}

}  // namespace
