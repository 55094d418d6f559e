// Both bundles in Ardour 7 (Debian's ardour), headless: ardour7-lua on the
// "None (Dummy)" backend runs ardour_session.lua, which makes a session
// with a MIDI track playing a Standard MIDI File through the oscillator and
// a track whose tempo module follows the session's tempo map, exports each
// as 32-bit float WAV (Ardour's "BWAV 32float Export" format) and saves the
// session; a second run loads the saved session and lists its port values.
//
// Ardour's chain here: a track of one audio output is connected to the
// master bus's first input only, with no panner (one output has nothing to
// pan), the track's fader and the master's at 0 dB, and no plug-in on the
// master. So the export's first channel is the plug-in's output at unity
// and is compared bit for bit with `modhost render --midi` of the same
// file; the second channel is silence.
#include <gtest/gtest.h>
#include <sndfile.h>
#include <unistd.h>

#include <array>
#include <bit>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "midi_file.h"
#include "run_modhost.h"
#include "wav_io.h"

namespace {

constexpr int kRate = 48000;
constexpr int kBlock = 256;
constexpr int kFrames = 3 * kRate;  // the session's range

// Ardour's format "BWAV 32float Export" (its id, from the format file
// Ardour ships), in a preset of the test's own: the preset names the folder
// and that the file is named by its label alone.
constexpr const char* kPresetId = "7c0d51f6-8a43-4f0e-9a55-5e0b3c1f2a90";
constexpr const char* kPreset = R"(<?xml version="1.0" encoding="UTF-8"?>
<ExportPreset id="7c0d51f6-8a43-4f0e-9a55-5e0b3c1f2a90" name="pinworks float">
  <ExportFormat id="20b4ab09-6452-4cb3-bd66-b921cdbd2942"/>
  <ExportFilename>
    <Folder relative="1" path="export"/>
    <Field name="label" enabled="1"/>
    <Field name="session" enabled="0"/>
    <Field name="snapshot" enabled="0"/>
    <Field name="timespan" enabled="0"/>
    <Field name="revision" enabled="0"/>
    <Field name="time" enabled="0" value="T_None"/>
    <Field name="date" enabled="0" value="D_None"/>
  </ExportFilename>
</ExportPreset>
)";

// At 120 BPM and 480 ticks a quarter note one tick is 50 frames: the notes
// fall inside periods of 256. Legato, a release back to a held note, a
// repeat, a note of another channel on the same key, the gate closing and
// opening again; every note ends before the tempo changes.
const std::vector<std::array<uint32_t, 4>> kNotes{
    {20, 0x90, 60, 100}, {117, 0x90, 64, 100}, {213, 0x80, 64, 0}, {310, 0x80, 60, 0},  {403, 0x90, 72, 90},
    {499, 0x91, 67, 90}, {595, 0x80, 72, 0},   {691, 0x90, 67, 0}, {787, 0x90, 81, 80}, {883, 0x90, 45, 100},
    {979, 0x80, 81, 0},  {1075, 0x80, 45, 0},  {1171, 0x81, 67, 0}};
// The session's tempo map, as the script sets it: 150 BPM from the fifth
// quarter note (frame 96000), 80 from the sixth (frame 115200); both on
// period starts, where Ardour hands a plug-in the position.
const std::vector<std::pair<uint32_t, uint32_t>> kTempi{{0, 500000}, {1920, 400000}, {2400, 750000}};
constexpr double kBeats = 6.0;  // the region: the file's first six quarter notes

struct ArdourRun {
    int status = -1;
    std::string out;
};

// ardour7-lua on the script, with the session's settings and a home,
// configuration and cache of the test's own (the export preset is there).
ArdourRun ardour(const std::string& stage, const std::string& folder, const std::string& session,
                 const std::string& midi) {
    const std::string command = "cd " + folder + " && env HOME=" + folder + " XDG_CONFIG_HOME=" + folder +
                                "/config XDG_CACHE_HOME=" + folder + "/cache LV2_PATH=" + LV2_BUNDLE_DIR +
                                " PINWORKS_STAGE=" + stage + " PINWORKS_SESSION=" + session + " PINWORKS_MIDI=" + midi +
                                " PINWORKS_BEATS=" + std::to_string(kBeats) +
                                " PINWORKS_FRAMES=" + std::to_string(kFrames) + " PINWORKS_PRESET=" + kPresetId +
                                " PINWORKS_BLOCK=" + std::to_string(kBlock) + " " + ARDOUR_LUA_PROGRAM + " " +
                                ARDOUR_SESSION_SCRIPT + " 2>&1 </dev/null";
    ArdourRun run;
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) return run;
    std::array<char, 4096> chunk{};
    while (std::fgets(chunk.data(), chunk.size(), pipe) != nullptr) run.out += chunk.data();
    run.status = pclose(pipe);
    return run;
}

// The script's "pinworks: port TRACK|LABEL=VALUE" lines.
std::map<std::string, std::string> ports(const std::string& out) {
    std::map<std::string, std::string> values;
    const std::string mark = "pinworks: port ";
    for (std::size_t at = out.find(mark); at != std::string::npos; at = out.find(mark, at + 1)) {
        const std::string line = out.substr(at + mark.size(), out.find('\n', at) - at - mark.size());
        const std::size_t equals = line.rfind('=');
        values[line.substr(0, equals)] = line.substr(equals + 1);
    }
    return values;
}

struct Comparison {
    int64_t compared = 0, differing = 0, firstDiffering = -1, silentDiffering = 0;
};

// The export's first channel against the render, bit for bit; its second
// channel against silence.
Comparison compare(const Wav& exported, const std::vector<float>& rendered) {
    Comparison c;
    const auto frames = static_cast<int64_t>(exported.samples.size()) / std::max(exported.channels, 1);
    for (int64_t f = 0; f < frames; ++f) {
        const float left = exported.samples[static_cast<std::size_t>(f * exported.channels)];
        if (exported.channels > 1 && exported.samples[static_cast<std::size_t>(f * exported.channels + 1)] != 0.0f)
            ++c.silentDiffering;
        if (static_cast<std::size_t>(f) >= rendered.size()) continue;
        ++c.compared;
        if (std::bit_cast<uint32_t>(left) == std::bit_cast<uint32_t>(rendered[static_cast<std::size_t>(f)])) continue;
        if (c.firstDiffering < 0) c.firstDiffering = f;
        ++c.differing;
    }
    return c;
}

}  // namespace

TEST(Ardour, ExportsWhatRenderPlaysAndReloadsThePortValues) {
    if (access(ARDOUR_LUA_PROGRAM, X_OK) != 0)
        GTEST_SKIP() << "Ardour 7 is not installed (" << ARDOUR_LUA_PROGRAM << "; scripts/deps.sh installs ardour)";
    const std::string folder = freshFolder("ardour");
    std::filesystem::create_directories(folder + "/config/ardour7/export");
    std::ofstream(folder + "/config/ardour7/export/pinworks-float.preset") << kPreset;
    const std::string midi = folder + "/notes.mid";
    writeMidiFile(midi, kNotes, kTempi);
    const std::string session = folder + "/both";

    const ArdourRun made = ardour("make", folder, session, midi);
    ASSERT_EQ(made.status, 0) << made.out;
    ASSERT_EQ(made.out.find("pinworks: error"), std::string::npos) << made.out;
    ASSERT_NE(made.out.find("pinworks: regions 1, range 0-" + std::to_string(kFrames)), std::string::npos) << made.out;

    struct Case {
        const char* track;
        std::vector<std::string> render;
    };
    const Case cases[] = {
        {"Oscillator",
         {"render", pluginPath("libwavebank.so"), "--midi-gate", "On/Off", "--exact", "--pin", "Wave=Saw"}},
        {"Tempo", {"render", pluginPath("libbeatdelay.so"), "--pin", "quantize=3"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.track);
        std::vector<std::string> arguments = c.render;
        const std::string wav = folder + "/" + c.track + ".wav";
        arguments.insert(arguments.begin() + 2, {"-o", wav, "--seconds", "3", "--rate", std::to_string(kRate),
                                                 "--block", std::to_string(kBlock), "--midi", midi});
        const ModhostRun run = runModhost(arguments);
        ASSERT_EQ(run.exitCode, 0) << run.err;
        const std::vector<float> expected = readWav(wav).samples;
        // Something to compare: notes, or three tempi.
        EXPECT_GE(std::set<float>(expected.begin(), expected.end()).size(), 3u);

        const Wav exported = readWav(session + "/export-" + c.track + "/export.wav");
        EXPECT_EQ(exported.rate, kRate);
        EXPECT_EQ(exported.channels, 2);  // the master bus
        EXPECT_EQ(exported.format, SF_FORMAT_WAV | SF_FORMAT_FLOAT);
        const Comparison result = compare(exported, expected);
        ::testing::Test::RecordProperty(std::string(c.track) + "_compared_frames", std::to_string(result.compared));
        ::testing::Test::RecordProperty(std::string(c.track) + "_differing_frames", std::to_string(result.differing));
        std::printf("Ardour %s: %lld frames compared, %lld differ\n", c.track, static_cast<long long>(result.compared),
                    static_cast<long long>(result.differing));
        EXPECT_EQ(result.compared, kFrames);
        EXPECT_EQ(result.differing, 0) << "of " << result.compared << " frames; the first at frame "
                                       << result.firstDiffering;
        EXPECT_EQ(result.silentDiffering, 0) << "frames of the second channel not silent";
    }

    // The saved session, loaded again by another run of Ardour: the same
    // port values, among them the two the script moved from their defaults.
    const std::map<std::string, std::string> saved = ports(made.out);
    EXPECT_EQ(saved.at("Oscillator|Wave"), "2");
    EXPECT_EQ(saved.at("Tempo|quantize"), "3");
    const ArdourRun reloaded = ardour("reload", folder, session, midi);
    ASSERT_EQ(reloaded.status, 0) << reloaded.out;
    ASSERT_EQ(reloaded.out.find("pinworks: error"), std::string::npos) << reloaded.out;
    EXPECT_EQ(ports(reloaded.out), saved) << reloaded.out;
}
