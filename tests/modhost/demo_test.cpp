// modhost demo: the whole showcase, on the built plug-ins.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "run_modhost.h"
#include "wav_io.h"

namespace fs = std::filesystem;

namespace {

bool isPng(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    char signature[8] = {};
    in.read(signature, 8);
    return in && std::string(signature, 8) == "\x89PNG\r\n\x1a\n";
}

// The pictures' data: each waveform panel's axis fits its cycle, and the
// line of the MIDI melody's notes breaks at every rest.
void expectPlotsFitTheirData(const std::string& out) {
    // waveform-cycles.dat: the sample number, then one column per wave.
    std::ifstream cycles(out + "/plots/waveform-cycles.dat");
    std::vector<double> peaks;
    for (std::string line; std::getline(cycles, line);) {
        std::istringstream fields(line);
        double value = 0.0;
        fields >> value;
        for (std::size_t w = 0; fields >> value; ++w) {
            if (peaks.size() <= w) peaks.push_back(0.0);
            peaks[w] = std::max(peaks[w], std::abs(value));
        }
    }
    ASSERT_EQ(peaks.size(), 32u);
    // In waveforms.gp each wave's cycle panel comes with a yrange of its
    // own, its harmonics panel with [0:1.1].
    std::ifstream script(out + "/plots/waveforms.gp");
    std::vector<double> axes;
    for (std::string line; std::getline(script, line);)
        if (line.rfind("set yrange [-", 0) == 0) axes.push_back(std::stod(line.substr(line.find(':') + 1)));
    ASSERT_EQ(axes.size(), peaks.size());
    for (std::size_t w = 0; w < peaks.size(); ++w) {
        EXPECT_GE(axes[w], peaks[w]) << "wave " << w + 1 << " does not fit its axis";
        EXPECT_LE(axes[w], peaks[w] * 1.5) << "wave " << w + 1 << " (peak " << peaks[w] << ") on a far larger axis";
    }

    // midi-melody-notes.dat: stretches of "seconds hertz" apart by blank
    // lines. Within a stretch the melody sounds: no rest of 10 ms or more.
    const std::vector<float> melody = readWav(out + "/midi-melody.wav").samples;
    ASSERT_FALSE(melody.empty());
    std::ifstream notes(out + "/plots/midi-melody-notes.dat");
    int stretches = 0;
    bool inStretch = false;
    double previous = 0.0;
    for (std::string line; std::getline(notes, line);) {
        if (line.empty()) {
            inStretch = false;
            continue;
        }
        const double seconds = std::stod(line);
        if (!inStretch) ++stretches;
        if (inStretch) {
            std::size_t silent = 0;
            const auto from = static_cast<std::size_t>(std::llround(previous * 44100.0));
            const auto to = std::min(melody.size(), static_cast<std::size_t>(std::llround(seconds * 44100.0)));
            for (std::size_t i = from; i < to; ++i) {
                silent = melody[i] == 0.0f ? silent + 1 : 0;
                ASSERT_LT(silent, 441u) << "the note line runs through a rest before " << seconds << " s";
            }
        }
        inStretch = true;
        previous = seconds;
    }
    EXPECT_GT(stretches, 20) << "a stretch for each note after a rest";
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
    expectPlotsFitTheirData(out);
}

}  // namespace
