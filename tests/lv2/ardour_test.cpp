// Both bundles in Ardour 7 (Debian's ardour), headless: ardour7-lua on the
// "None (Dummy)" backend runs ardour_session.lua, which makes a session
// with a MIDI track playing a Standard MIDI File through the oscillator and
// a track whose tempo module follows the session's tempo map; a second run
// loads it, exports the master bus as 32-bit float WAV (Ardour's "BWAV
// 32float Export" format) and saves it; a third loads the saved session
// and lists its port values.
//
// Ardour's chain here: each track has one audio output, connected to one
// input of the master bus (the oscillator's to the first, the tempo
// module's to the second), so no panner runs (one output has nothing to
// pan); the tracks' faders and the master's are at 0 dB and the master has
// no plug-in. Each channel of the export is thus a plug-in's output at
// unity, compared bit for bit with `modhost render --midi` of the same
// file.
#include <gtest/gtest.h>
#include <sndfile.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <bit>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <string>
#include <thread>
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
    bool done = false;   // the script said so (the test then ended Ardour)
    std::string report;  // the script's lines
    std::string log;     // what Ardour printed
};

std::string contents(const std::string& path) {
    std::ifstream in(path);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// ardour7-lua on the script, with the session's settings and a home,
// configuration and cache of the test's own (the export preset is there).
// The script ends a stage by saying it is done and waiting; the test then
// ends Ardour, whose own way out after an export can hang or crash (see
// the script). Up to two minutes a stage.
ArdourRun ardour(const std::string& stage, const std::string& folder, const std::string& session,
                 const std::string& midi) {
    const std::string report = folder + "/" + stage + ".report", log = folder + "/" + stage + ".log";
    const pid_t pid = fork();
    if (pid == 0) {
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        const int out = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const int in = open("/dev/null", O_RDONLY);
        if (out < 0 || in < 0 || chdir(folder.c_str()) != 0) _exit(127);
        dup2(in, 0);
        dup2(out, 1);
        dup2(out, 2);
        const std::map<std::string, std::string> environment{{"HOME", folder},
                                                             {"XDG_CONFIG_HOME", folder + "/config"},
                                                             {"XDG_CACHE_HOME", folder + "/cache"},
                                                             {"LV2_PATH", LV2_BUNDLE_DIR},
                                                             {"PINWORKS_STAGE", stage},
                                                             {"PINWORKS_SESSION", session},
                                                             {"PINWORKS_MIDI", midi},
                                                             {"PINWORKS_BEATS", std::to_string(kBeats)},
                                                             {"PINWORKS_FRAMES", std::to_string(kFrames)},
                                                             {"PINWORKS_PRESET", kPresetId},
                                                             {"PINWORKS_BLOCK", std::to_string(kBlock)},
                                                             {"PINWORKS_REPORT", report}};
        for (const auto& [key, value] : environment) setenv(key.c_str(), value.c_str(), 1);
        execl(ARDOUR_LUA_PROGRAM, "ardour7-lua", ARDOUR_SESSION_SCRIPT, static_cast<char*>(nullptr));
        _exit(127);
    }
    ArdourRun run;
    if (pid < 0) return run;
    bool exited = false;
    for (int waited = 0; waited < 120 * 20 && !exited; ++waited) {
        exited = waitpid(pid, nullptr, WNOHANG) == pid;
        run.done = contents(report).find("pinworks: done\n") != std::string::npos;
        if (run.done) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    if (!exited) {
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
    }
    run.report = contents(report);
    run.log = contents(log);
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
    int64_t compared = 0, differing = 0, firstDiffering = -1;
    float exported = 0.0f, rendered = 0.0f;  // at the first frame that differs
};

// A channel of the export against the render, bit for bit.
Comparison compare(const Wav& exported, int channel, const std::vector<float>& rendered) {
    Comparison c;
    const auto frames = static_cast<int64_t>(exported.samples.size()) / std::max(exported.channels, 1);
    for (int64_t f = 0; f < frames && static_cast<std::size_t>(f) < rendered.size(); ++f) {
        const float got = exported.samples[static_cast<std::size_t>(f * exported.channels + channel)];
        ++c.compared;
        if (std::bit_cast<uint32_t>(got) == std::bit_cast<uint32_t>(rendered[static_cast<std::size_t>(f)])) continue;
        if (c.firstDiffering < 0) {
            c.firstDiffering = f;
            c.exported = got;
            c.rendered = rendered[static_cast<std::size_t>(f)];
        }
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

    // Three runs of Ardour: the session made, played and exported, reloaded.
    const ArdourRun made = ardour("make", folder, session, midi);
    ASSERT_TRUE(made.done) << made.report << made.log;
    ASSERT_NE(made.report.find("pinworks: backend Dummy, period " + std::to_string(kBlock)), std::string::npos)
        << made.report;
    const ArdourRun played = ardour("play", folder, session, midi);
    ASSERT_TRUE(played.done) << played.report << played.log;
    ASSERT_NE(played.report.find("pinworks: regions 1, range 0-" + std::to_string(kFrames)), std::string::npos)
        << played.report;

    const Wav exported = readWav(session + "/export/export.wav");
    EXPECT_EQ(exported.rate, kRate);
    ASSERT_EQ(exported.channels, 2);  // the master bus
    EXPECT_EQ(exported.format, SF_FORMAT_WAV | SF_FORMAT_FLOAT);
    struct Case {
        const char* track;
        int channel;
        std::vector<std::string> render;
    };
    const Case cases[] = {
        {"Oscillator",
         0,
         {"render", pluginPath("libwavebank.so"), "--midi-gate", "On/Off", "--exact", "--pin", "Wave=Saw"}},
        {"Tempo", 1, {"render", pluginPath("libbeatdelay.so"), "--pin", "quantize=3"}},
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

        const Comparison result = compare(exported, c.channel, expected);
        ::testing::Test::RecordProperty(std::string(c.track) + "_compared_frames", std::to_string(result.compared));
        ::testing::Test::RecordProperty(std::string(c.track) + "_differing_frames", std::to_string(result.differing));
        std::printf("Ardour %s: %lld frames compared, %lld differ\n", c.track, static_cast<long long>(result.compared),
                    static_cast<long long>(result.differing));
        EXPECT_EQ(result.compared, kFrames);
        EXPECT_EQ(result.differing, 0) << "of " << result.compared << " frames; the first at frame "
                                       << result.firstDiffering << ": " << result.exported << " exported, "
                                       << result.rendered << " rendered";
    }

    // The saved session, loaded again by another run of Ardour: the same
    // port values, among them the two the script moved from their defaults.
    const std::map<std::string, std::string> saved = ports(played.report);
    EXPECT_EQ(saved.at("Oscillator|Wave"), "2");
    EXPECT_EQ(saved.at("Tempo|quantize"), "3");
    const ArdourRun reloaded = ardour("reload", folder, session, midi);
    ASSERT_TRUE(reloaded.done) << reloaded.report << reloaded.log;
    EXPECT_EQ(ports(reloaded.report), saved) << reloaded.report;
}
