// What modhost render says about a render besides writing it: every pin's
// value with its unit, a default read in volts that is not the number its
// text shows, and warnings for output no one can use and inputs outside
// what the module documents, and for output past full scale.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "modhost/output/output_level.h"
#include "run_modhost.h"
#include "wav_io.h"

namespace {

ModhostRun render(const std::string& plugin, std::vector<std::string> extra) {
    std::vector<std::string> args = {"render", plugin, "-o", freshFolder("report") + "/out.wav", "--seconds", "0.1"};
    args.insert(args.end(), extra.begin(), extra.end());
    return runModhost(args);
}

TEST(ModhostRenderReport, SummaryGivesUnitsAndDefaultsReadInVolts) {
    const ModhostRun tempo = render(pluginPath("libbeatdelay.so"), {});
    EXPECT_EQ(tempo.exitCode, 0) << tempo.err;
    EXPECT_NE(tempo.err.find("BPM = 12 (120 V), its default text \"120\" read as volts; --pin BPM=120 gives 120"),
              std::string::npos)
        << tempo.err;
    const ModhostRun osc = render(pluginPath("libwavebank.so"), {"--pin", "Pitch=5", "--pin", "Detune=2V"});
    EXPECT_EQ(osc.exitCode, 0) << osc.err;
    EXPECT_NE(osc.err.find("Pitch = 5 (50 V)\n"), std::string::npos) << osc.err;
    EXPECT_NE(osc.err.find("Detune = 0.2 (2 V)\n"), std::string::npos) << osc.err;
    EXPECT_NE(osc.err.find("Sync = 0 (0 V)\n"), std::string::npos) << osc.err;  // "0" is 0 either way
    EXPECT_EQ(tempo.err.find("warning"), std::string::npos) << tempo.err;
}

struct WarningCase {
    std::string plugin;
    std::vector<std::string> extra;
    const char* warning;
};

TEST(ModhostRenderReport, BrokenOutputAndUndocumentedInputsAreWarnedAbout) {
    const WarningCase cases[] = {
        {brokenPath("nan_output"),
         {},
         "output \"Out\": 4410 sample(s) not finite (NaN or infinite), the first at sample 0 (0 s)"},
        {pluginPath("libwavebank.so"),
         {"--pin", "Pitch=ramp:0.9:1"},
         "input \"Pitch\": 2205 sample(s) above 0.95 (9.5 V), outside what the module documents, the first at "
         "sample 2205"},
        {pluginPath("libbeatdelay.so"), {"--pin", "BPM=-20"}, "input \"BPM\": 4410 sample(s) at or below 0 (0 V)"},
        {brokenPath("clamp_in_place"),
         {"--pin", "In=ramp:0:1"},
         "input \"In\": the plug-in replaced 2205 of the values given to it, the first at sample 2205 (0.05 s): "
         "0.500113 (5.00113 V) is outside what it takes and was rendered as 0.5 (5 V)"},
    };
    for (const WarningCase& c : cases) {
        SCOPED_TRACE(c.warning);
        const ModhostRun run = render(c.plugin, c.extra);
        EXPECT_EQ(run.exitCode, 0) << run.err;
        EXPECT_NE(run.err.find(std::string("modhost: warning: ") + c.warning), std::string::npos) << run.err;
    }
}

TEST(ModhostRenderReport, OutputAboveFullScaleIsWarnedAboutInDbfs) {
    // The summary carries the peak of what was written either way; above
    // 1.0 (0 dBFS) a warning gives it in dBFS, where it first occurs, and
    // the gain that keeps it within.
    const struct {
        std::vector<std::string> pins;
        bool above;
    } cases[] = {
        {{"--pin", "Wave=Saw", "--pin", "Unison=On"}, true},
        {{"--pin", "Wave=Saw", "--pin", "Unison=On", "--gain", "-6.2"}, false},
        {{}, false},
    };
    for (const auto& c : cases) {
        const std::string wav = freshFolder("report") + "/out.wav";
        std::vector<std::string> args = {"render", pluginPath("libwavebank.so"), "-o", wav, "--seconds", "0.1"};
        args.insert(args.end(), c.pins.begin(), c.pins.end());
        const ModhostRun run = runModhost(args);
        ASSERT_EQ(run.exitCode, 0) << run.err;
        const std::vector<float> samples = readWav(wav).samples;
        ASSERT_FALSE(samples.empty());
        const auto loudest = std::max_element(samples.begin(), samples.end(),
                                              [](float a, float b) { return std::fabs(a) < std::fabs(b); });
        const float peak = std::fabs(*loudest);
        EXPECT_EQ(peak > 1.0f, c.above) << peak;
        EXPECT_NE(run.out.find(", peak " + peakText(peak) + "\n"), std::string::npos) << run.out;
        const std::string warning = "modhost: warning: output \"Output\": peaks at " + peakText(peak) + " at sample " +
                                    std::to_string(loudest - samples.begin()) + " (";
        if (c.above) {
            EXPECT_NE(run.err.find(warning), std::string::npos) << run.err;
            EXPECT_NE(run.err.find("above full scale (1.0, 0 dBFS): a player clips it; --gain -6.2 or --normalize"),
                      std::string::npos)
                << run.err;
        } else {
            EXPECT_EQ(run.err.find("warning"), std::string::npos) << run.err;
        }
    }
}

}  // namespace
