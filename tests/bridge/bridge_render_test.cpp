// modhost render on a DLL: the WAV file, the summary and every warning are
// byte for byte those of the render of the Linux build of the same plug-in,
// in both word sizes, for the golden scenarios of the oscillator (block
// sizes, rates, sweeps, sync, unison), timed changes of both generations,
// the showcase's renders, and audio fed from a file.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "run_modhost.h"
#include "wav_io.h"
#include "windows_builds.h"

namespace {

std::string readAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

std::string replaced(std::string text, const std::string& from, const std::string& to) {
    for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

// The showcase's pitch for a frequency (1.0 = 10 V, 0.5 = 440 Hz).
std::string pitchFor(double hertz) {
    char text[32];
    std::snprintf(text, sizeof text, "%.9g", static_cast<float>((std::log2(hertz / 440.0) + 5.0) / 10.0));
    return text;
}

// "--at" for `seconds` exactly at sample `frame` of a render at `rate`.
std::string atFrame(int64_t frame, int rate, const std::string& setting) {
    char text[48];
    std::snprintf(text, sizeof text, "%.12g:", static_cast<double>(frame) / rate);
    return text + setting;
}

struct Scenario {
    const char* name;
    const char* dll;
    std::vector<std::string> arguments;  // after LIB and -o FILE
};

// Files the scenarios feed from, made once: a square wave on Sync (the
// golden "sync single", 300 samples a period, low first) and the showcase's
// 110 Hz sine master, rendered by the Linux build.
class BridgeRender : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        folder_ = new std::string(freshFolder("bridge-render-inputs"));
        std::vector<float> square(44100);
        for (std::size_t i = 0; i < square.size(); ++i) square[i] = i % 300 < 150 ? -0.5f : 0.5f;
        writeWav(*folder_ + "/square.wav", 44100, 1, square);
        const ModhostRun master =
            runModhost({"render", linuxTwinPath("wavebank.dll"), "-o", *folder_ + "/master.wav", "--seconds", "3",
                        "--pin", "Wave=Sine", "--pin", "Pitch=" + pitchFor(110.0)});
        ASSERT_EQ(master.exitCode, 0) << master.err;
    }
    static std::string input(const std::string& file) { return *folder_ + "/" + file; }

    // Renders each scenario with the Linux build and with each DLL; all
    // must agree. One word size after the other: Wine starts its programs
    // fastest while its server for that prefix still runs.
    static void expectSameRenders(const std::vector<Scenario>& scenarios) {
        struct Linux {
            std::string library, wav, samples;
            ModhostRun run;
        };
        std::vector<Linux> linux;
        for (const Scenario& s : scenarios) {
            Linux& l = linux.emplace_back();
            l.library = linuxTwinPath(s.dll);
            l.wav = freshFolder("bridge-render") + "/out.wav";
            l.run = render(s, l.library, l.wav);
            ASSERT_EQ(l.run.exitCode, 0) << s.name << ": " << l.run.err;
            l.samples = toStandardOutput(s) ? l.run.out : readAll(l.wav);
            ASSERT_GT(l.samples.size(), 44u) << s.name;
        }
        for (const std::string& preset : windowsPresets()) {
            for (std::size_t i = 0; i < scenarios.size(); ++i) {
                const Scenario& s = scenarios[i];
                SCOPED_TRACE(preset + " " + s.dll + ": " + s.name);
                const std::string library = windowsPluginPath(preset, s.dll);
                const std::string wav = freshFolder("bridge-render") + "/out.wav";
                const ModhostRun windows = render(s, library, wav);
                ASSERT_EQ(windows.exitCode, 0) << windows.err;
                // Bit for bit, the header too.
                const std::string samples = toStandardOutput(s) ? windows.out : readAll(wav);
                EXPECT_TRUE(samples == linux[i].samples)
                    << samples.size() << " bytes against " << linux[i].samples.size()
                    << ", the first difference at byte "
                    << std::mismatch(samples.begin(), samples.end(), linux[i].samples.begin(), linux[i].samples.end())
                               .first -
                           samples.begin()
                    << "\n"
                    << windows.err;
                EXPECT_EQ(replaced(windows.err, library, linux[i].library), linux[i].run.err);
                if (!toStandardOutput(s)) {
                    EXPECT_EQ(replaced(windows.out, wav, linux[i].wav), linux[i].run.out);
                }
            }
        }
    }

private:
    static bool toStandardOutput(const Scenario& s) {
        return std::find(s.arguments.begin(), s.arguments.end(), "-") != s.arguments.end();
    }
    static ModhostRun render(const Scenario& s, const std::string& library, const std::string& wav) {
        std::vector<std::string> arguments = {"render", library};
        if (!toStandardOutput(s)) arguments.insert(arguments.end(), {"-o", wav});
        arguments.insert(arguments.end(), s.arguments.begin(), s.arguments.end());
        return runModhost(arguments);
    }

    static std::string* folder_;
};

std::string* BridgeRender::folder_ = nullptr;

TEST_F(BridgeRender, OscillatorGoldenScenariosAreBitIdentical) {
    const std::vector<Scenario> scenarios = {
        {"sine 440", "wavebank.dll", {"--seconds", "0.5", "--block", "512"}},
        {"saw blocks of 1000",
         "wavebank.dll",
         {"--seconds", "0.5", "--block", "1000", "--pin", "Wave=2", "--pin", "Pitch=0.37"}},
        {"tri sqr odd blocks",
         "wavebank.dll",
         {"--seconds", "0.3", "--block", "333", "--pin", "Wave=9", "--pin", "Pitch=0.61"}},
        {"sweep with clamp (out of range reported)",
         "wavebank.dll",
         {"--seconds", "0.5", "--block", "128", "--pin", "Wave=13", "--pin", "Pitch=ramp:-0.2:1.1"}},
        {"sync single",
         "wavebank.dll",
         {"--seconds", "0.5", "--pin", "Wave=6", "--pin", "Pitch=0.6", "--input", "Sync=" + input("square.wav")}},
        {"unison detune -3",
         "wavebank.dll",
         {"--seconds", "0.5", "--block", "100", "--pin", "Wave=16", "--pin", "Pitch=0.55", "--pin", "Unison=On",
          "--pin", "Detune=-0.3"}},
        {"unison sync",
         "wavebank.dll",
         {"--seconds", "0.5", "--pin", "Wave=32", "--pin", "Unison=On", "--pin", "Detune=0.2", "--input",
          "Sync=" + input("square.wav")}},
        {"48000", "wavebank.dll", {"--seconds", "0.5", "--rate", "48000", "--block", "480", "--pin", "Wave=4"}},
        {"96000 unison",
         "wavebank.dll",
         {"--seconds", "0.3", "--rate", "96000", "--block", "960", "--pin", "Wave=11", "--pin", "Pitch=0.8", "--pin",
          "Unison=On", "--pin", "Detune=0.5"}},
        {"8000 top pitch",
         "wavebank.dll",
         {"--seconds", "0.5", "--rate", "8000", "--block", "80", "--pin", "Wave=20", "--pin", "Pitch=0.95"}},
        {"to standard output, blocks of 1", "wavebank.dll", {"-o", "-", "--seconds", "0.05", "--block", "1"}},
    };
    expectSameRenders(scenarios);
}

// Every wave and unison switched on the way: as status events at block
// starts (newer generation), split at their samples (--exact), and as
// time-stamped events (older generation).
TEST_F(BridgeRender, TimedChangesOfBothGenerationsAreBitIdentical) {
    Scenario waves{"every wave in turn", "wavebank.dll", {"--seconds", "1.4", "--pin", "Pitch=0.55"}};
    for (int wave = 1; wave <= 32; ++wave)
        waves.arguments.insert(waves.arguments.end(),
                               {"--at", atFrame(1000 + 1777 * wave, 44100, "Wave=" + std::to_string(wave))});
    waves.arguments.insert(waves.arguments.end(), {"--at", "0.7:Unison=On", "--at", "0.9:Pitch=ramp:0.3:0.7"});
    Scenario exact = waves;
    exact.name = "every wave in turn, --exact";
    exact.arguments.push_back("--exact");

    Scenario tempo{
        "note values by events", "beatdelay.dll", {"--seconds", "0.5", "--block", "1000", "--pin", "BPM=93"}};
    for (int k = 0; k < 7; ++k)
        tempo.arguments.insert(tempo.arguments.end(),
                               {"--at", atFrame(1234 + 2999 * k, 44100, "quantize=" + std::to_string(k))});
    tempo.arguments.insert(tempo.arguments.end(), {"--at", "0.3:dotted=YES", "--at", "0.4:BPM=ramp:240:-10"});
    expectSameRenders({waves, exact, tempo});
}

// The showcase (host/modhost/demo/showcase.cpp): its waveforms at 220 Hz,
// the hard-synced unison sweep, and the table of delay times.
TEST_F(BridgeRender, TheShowcaseRendersAreBitIdentical) {
    std::vector<Scenario> renders;
    for (int wave = 1; wave <= 32; wave += 3)
        renders.push_back(
            {"waveform at 220 Hz",
             "wavebank.dll",
             {"--seconds", "0.25", "--pin", "Wave=" + std::to_string(wave), "--pin", "Pitch=" + pitchFor(220.0)}});
    renders.push_back({"unison and sync",
                       "wavebank.dll",
                       {"--seconds", "3", "--pin", "Wave=Saw", "--pin",
                        "Pitch=ramp:" + pitchFor(300.0) + ":" + pitchFor(1700.0), "--pin", "Detune=3", "--pin",
                        "Unison=Off", "--at", "1.5:Unison=On", "--input", "Sync=" + input("master.wav")}});
    // Every note value, dotted or not, each over the tempi 40 to 240 BPM
    // (201 samples), one after the other; the first from the start.
    Scenario table{"tempo to delay time", "beatdelay.dll", {"--seconds", std::to_string(201.0 * 14 / 44100)}};
    for (int dotted = 0; dotted < 2; ++dotted)
        for (int note = 0; note < 7; ++note) {
            const int64_t start = 201 * (7 * dotted + note);
            const std::vector<std::string> settings = {"BPM=ramp:40:240", "quantize=" + std::to_string(note),
                                                       "dotted=" + std::to_string(dotted)};
            for (const std::string& setting : settings)
                table.arguments.insert(table.arguments.end(), {start == 0 ? "--pin" : "--at",
                                                               start == 0 ? setting : atFrame(start, 44100, setting)});
        }
    renders.push_back(table);
    expectSameRenders(renders);
}

}  // namespace

namespace {

// The broken plug-ins of the modhost tests, built as DLLs by the Windows
// presets.
std::string brokenDll(const std::string& preset, const std::string& name) {
    return windowsPluginPath(preset, "broken/broken_" + name + ".dll");
}

// A crash and a hung call end the render as for a Linux plug-in: exit
// status 4 naming the exception (the signal) and the call, no output file.
TEST(BridgeRenderFaults, CrashAndHangAreReportedWithTheCall) {
    struct Case {
        const char* name;
        std::vector<std::string> arguments;
        std::string message;  // in place of the signal's words: the exception's
    };
    const std::vector<Case> cases = {
        {"crash_in_process",
         {},
         "the plug-in crashed: access violation writing address 0x0 (exception 0xc0000005) at "},
        {"hang_on_seven",
         {"--block", "7", "--timeout", "1"},
         "the plug-in did not return within 1 s (--timeout) in process (samples 0 to 6); stopped it"},
    };
    for (const std::string& preset : windowsPresets())
        for (const Case& c : cases) {
            SCOPED_TRACE(preset + " " + c.name);
            const std::string dll = brokenDll(preset, c.name);
            const std::string wav = freshFolder("bridge-render-faults") + "/never.wav";
            std::vector<std::string> arguments = {"render", dll, "-o", wav, "--seconds", "0.5"};
            arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
            const ModhostRun run = runModhost(arguments);
            EXPECT_EQ(run.exitCode, 4) << run.err;
            EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
            EXPECT_FALSE(std::filesystem::exists(wav));
        }
}

}  // namespace

namespace {

// Without Wine, render, bench and fuzz of a DLL end as info does: exit 3
// ("not loadable") saying what to install, and no output file.
TEST(BridgeCommands, WithoutWineEachCommandSaysWhatToInstall) {
    const std::string dll = windowsPluginPath("win64", "wavebank.dll");
    const std::string wav = freshFolder("bridge-no-wine") + "/never.wav";
    const std::string path = getenv("PATH");
    setenv("PATH", "/nonexistent", 1);
    const std::vector<std::vector<std::string>> commands = {
        {"render", dll, "-o", wav}, {"bench", dll}, {"fuzz", dll, "--seconds", "1"}};
    for (const auto& command : commands) {
        SCOPED_TRACE(command[0]);
        const ModhostRun run = runModhost(command);
        EXPECT_EQ(run.exitCode, 3) << run.err;
        EXPECT_NE(run.err.find("Wine is not installed"), std::string::npos) << run.err;
        EXPECT_NE(run.err.find("apt-get install wine"), std::string::npos) << run.err;
    }
    setenv("PATH", path.c_str(), 1);
    EXPECT_FALSE(std::filesystem::exists(wav));
}

}  // namespace
