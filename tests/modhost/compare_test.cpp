// modhost diff and modhost validate --against: comparisons to the bit.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "run_modhost.h"
#include "wav_io.h"

TEST(ModhostDiff, SaysIdenticalOrWhereAndHowMuchTheyDiffer) {
    const std::string folder = freshFolder("diff");
    std::vector<float> a(1000), b;
    for (std::size_t i = 0; i < a.size(); ++i) a[i] = static_cast<float>(i) / 2000.0f;
    b = a;
    b[300] += 0.25f;
    b[700] = -b[700];  // 0.7 away: the largest difference, -3.1 dB re full scale
    writeWav(folder + "/a.wav", 1000, 1, a);
    writeWav(folder + "/b.wav", 1000, 1, b);
    writeWav(folder + "/a2.wav", 1000, 1, a);

    const ModhostRun same = runModhost({"diff", folder + "/a.wav", folder + "/a2.wav"});
    EXPECT_EQ(same.exitCode, 0) << same.err;
    EXPECT_NE(same.out.find("identical to the bit: 1000 frames, 1 channel(s) at 1000 Hz"), std::string::npos)
        << same.out;

    const ModhostRun differ = runModhost({"diff", folder + "/a.wav", folder + "/b.wav"});
    EXPECT_EQ(differ.exitCode, 1) << differ.err;
    for (const char* part :
         {"differ in 2 of 1000 samples", "first difference: frame 300 (0.3 s), channel 1: 0.150000006",
          "largest difference: 0.699999988, -3.1 dB re full scale", "at frame 700"})
        EXPECT_NE(differ.out.find(part), std::string::npos) << part << "\n" << differ.out;

    // One sample below the last bit: still a difference.
    std::vector<float> c = a;
    c[999] = std::nextafter(c[999], 0.0f);
    writeWav(folder + "/c.wav", 1000, 1, c);
    const ModhostRun tiny = runModhost({"diff", folder + "/a.wav", folder + "/c.wav"});
    EXPECT_EQ(tiny.exitCode, 1);
    EXPECT_NE(tiny.out.find("first difference: frame 999"), std::string::npos) << tiny.out;
}

TEST(ModhostDiff, ShapesThatDifferAreDifferences) {
    const std::string folder = freshFolder("diff");
    writeWav(folder + "/mono.wav", 1000, 1, std::vector<float>(100, 0.5f));
    writeWav(folder + "/short.wav", 1000, 1, std::vector<float>(90, 0.5f));
    writeWav(folder + "/stereo.wav", 1000, 2, std::vector<float>(200, 0.5f));
    writeWav(folder + "/fast.wav", 2000, 1, std::vector<float>(100, 0.5f));
    for (const auto& [other, message] : {std::pair{"short.wav", "the lengths differ: 100 and 90 frames"},
                                         {"stereo.wav", "the channel counts differ: 1 and 2"},
                                         {"fast.wav", "the rates differ: 1000 Hz and 2000 Hz"}}) {
        const ModhostRun run = runModhost({"diff", folder + "/mono.wav", folder + "/" + other});
        EXPECT_EQ(run.exitCode, 1) << other;
        EXPECT_NE(run.out.find(message), std::string::npos) << run.out;
    }
    const ModhostRun missing = runModhost({"diff", folder + "/mono.wav", folder + "/none.wav"});
    EXPECT_EQ(missing.exitCode, 2);
    EXPECT_NE(missing.err.find("none.wav: cannot be read as audio"), std::string::npos) << missing.err;
}

TEST(ModhostAgainst, SameBuildIsIdenticalInEveryScenario) {
    for (const char* plugin : {"libwavebank.so", "libbeatdelay.so"}) {
        const ModhostRun run = runModhost({"validate", pluginPath(plugin), "--against", pluginPath(plugin)});
        EXPECT_EQ(run.exitCode, 0) << plugin << run.out << run.err;
        EXPECT_NE(run.out.find(" different (4096 samples each)"), std::string::npos) << run.out;
        EXPECT_EQ(run.out.find("DIFFERENT"), std::string::npos) << run.out;
    }
}

TEST(ModhostAgainst, EachDifferenceNamesScenarioPinsAndSample) {
    // The same tiny module, once with the last sample of each call left
    // unwritten.
    const ModhostRun run =
        runModhost({"validate", brokenPath("none"), "--against", brokenPath("unwritten_sample"), "--json"});
    EXPECT_EQ(run.exitCode, 1) << run.err;
    const auto report = nlohmann::json::parse(run.out, nullptr, false);
    ASSERT_FALSE(report.is_discarded()) << run.out;
    EXPECT_FALSE(report["identical"].get<bool>());
    bool found = false;
    for (const auto& d : report["differences"]) {
        if (d["scenario"] == "stream inputs a fixed random signal, 44100 Hz, blocks of 256" &&
            d["pins"] == "Mode=Full") {
            found = true;
            EXPECT_EQ(d["output"], "Out");
            EXPECT_EQ(d["sample"], 255);
            EXPECT_EQ(d["differing"], 16);  // the last of each of 16 blocks
        }
    }
    EXPECT_TRUE(found) << run.out;

    const ModhostRun layout =
        runModhost({"validate", pluginPath("libwavebank.so"), "--against", pluginPath("libbeatdelay.so")});
    EXPECT_EQ(layout.exitCode, 1);
    EXPECT_NE(layout.out.find("pin counts differ: 7 and 4"), std::string::npos) << layout.out;
}
