// modhost demo: the whole showcase, on the built plug-ins.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "run_modhost.h"

namespace fs = std::filesystem;

namespace {

bool isPng(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    char signature[8] = {};
    in.read(signature, 8);
    return in && std::string(signature, 8) == "\x89PNG\r\n\x1a\n";
}

TEST(ModhostDemo, RendersTheShowcaseAndSaysWhatItMade) {
    const std::string out = freshFolder("demo") + "/showcase";
    const ModhostRun run = runModhost({"demo", "--out", out});
    ASSERT_EQ(run.exitCode, 0) << run.out << run.err;

    int wavs = 0;
    for (const auto& entry : fs::directory_iterator(out + "/waveforms")) wavs += entry.path().extension() == ".wav";
    EXPECT_EQ(wavs, 32);
    for (const char* picture : {"waveforms.png", "unison-sync-spectrogram.png", "tempo-delay-times.png",
                                "midi-melody.png", "midi-tempo.png"}) {
        EXPECT_TRUE(isPng(out + "/" + picture)) << picture;
        EXPECT_NE(run.out.find(out + "/" + picture), std::string::npos) << picture;
    }
    EXPECT_TRUE(fs::exists(out + "/unison-sync.wav"));

    // The MIDI piece sounds as render --midi plays it, to the bit.
    const std::string midi = out + "/midi-demo.mid";
    const ModhostRun melody =
        runModhost({"render", pluginPath("libwavebank.so"), "-o", out + "/melody.wav", "--midi", midi, "--midi-gate",
                    "On/Off", "--exact", "--pin", "Wave=SoftSaw", "--seconds", "11.6"});
    ASSERT_EQ(melody.exitCode, 0) << melody.err;
    const ModhostRun same = runModhost({"diff", out + "/midi-melody.wav", out + "/melody.wav"});
    EXPECT_EQ(same.exitCode, 0) << same.out;
    const ModhostRun tempo = runModhost({"render", pluginPath("libbeatdelay.so"), "-o", out + "/tempo.wav", "--midi",
                                         midi, "--pin", "quantize=1/8 note", "--seconds", "11.6"});
    ASSERT_EQ(tempo.exitCode, 0) << tempo.err;
    const ModhostRun sameTempo = runModhost({"diff", out + "/midi-tempo-delay.wav", out + "/tempo.wav"});
    EXPECT_EQ(sameTempo.exitCode, 0) << sameTempo.out;
    EXPECT_NE(run.out.find("wavebank validated: "), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("beatdelay validated: "), std::string::npos) << run.out;

    // The delay-time table: every tempo, note value and dot; 120 BPM, a
    // quarter note, not dotted, is 500 ms.
    std::ifstream csv(out + "/tempo-delay-times.csv");
    std::string line;
    int rows = -1;
    bool quarterAt120 = false;
    while (std::getline(csv, line)) {
        ++rows;
        if (line.rfind("120,1/4 note,NO,", 0) == 0) {
            std::istringstream fields(line);
            std::string field;
            for (int i = 0; i < 5; ++i) std::getline(fields, field, ',');
            quarterAt120 = std::abs(std::stod(field) - 500.0) < 1e-3;
        }
    }
    EXPECT_EQ(rows, 201 * 7 * 2);
    EXPECT_TRUE(quarterAt120);
}

}  // namespace
