// The LV2 bundles in LV2 clients that nobody here wrote (lv2_validate,
// lilv's lv2info and lv2bench) and in a lilv host of the tests' own, which
// compares the wrapper's output with `modhost render` of the same inputs
// and hands the wrapper bad bundles and poor hosts.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bundle_config.h"
#include "lilv_host.h"
#include "midi_file.h"
#include "run_modhost.h"
#include "wav_io.h"

namespace fs = std::filesystem;

namespace {

const std::string kWavebank = "https://www.pinworks.example/lv2/wavebank";
const std::string kBeatdelay = "https://www.pinworks.example/lv2/beatdelay";

std::string builtBundle(const std::string& module) {
    return std::string(LV2_BUNDLE_DIR) + "/pinworks-" + module + ".lv2";
}

// Output and exit status of a shell command.
struct Shell {
    int status = -1;
    std::string out;
};
Shell shell(const std::string& command) {
    Shell result;
    FILE* pipe = popen((command + " 2>&1").c_str(), "r");
    if (pipe == nullptr) return result;
    std::array<char, 4096> chunk{};
    while (std::fgets(chunk.data(), chunk.size(), pipe) != nullptr) result.out += chunk.data();
    result.status = pclose(pipe);
    return result;
}

// A bundle made by modhost lv2 from a test module, in a fresh folder.
std::string makeBundle(const std::string& library, const std::string& name, std::vector<std::string> extra = {}) {
    const std::string bundle = freshFolder("lv2-" + name) + "/" + name + ".lv2";
    std::vector<std::string> arguments{"lv2", library, "-o", bundle};
    arguments.insert(arguments.end(), extra.begin(), extra.end());
    const ModhostRun run = runModhost(arguments);
    EXPECT_EQ(run.exitCode, 0) << run.err;
    return bundle;
}

std::string uriOf(const std::string& bundle) {
    std::ifstream in(bundle + "/wrapper.conf");
    std::string key, uri;
    in >> key >> uri;
    return uri;
}

std::vector<float> rendered(const std::vector<std::string>& arguments) {
    const ModhostRun run = runModhost(arguments);
    EXPECT_EQ(run.exitCode, 0) << run.err;
    return readWav(arguments.at(3)).samples;
}

// Frames at which two signals differ; the first is named.
std::size_t differences(const std::vector<float>& a, const std::vector<float>& b, bool nameFirst = true) {
    std::size_t count = a.size() > b.size() ? a.size() - b.size() : b.size() - a.size();
    for (std::size_t i = 0; i < std::min(a.size(), b.size()); ++i) {
        if (std::memcmp(&a[i], &b[i], sizeof(float)) == 0) continue;
        if (count++ == 0 && nameFirst)
            ADD_FAILURE() << "first difference at frame " << i << ": " << a[i] << " vs " << b[i];
    }
    return count;
}

}  // namespace

TEST(Lv2Bundle, ValidatorFindsNoError) {
    const std::vector<std::string> bundles{builtBundle("wavebank"), builtBundle("beatdelay"),
                                           makeBundle(brokenPath("none"), "tiny"),
                                           // made although it fails validation, by design
                                           makeBundle(brokenPath("legacy_block_split"), "tiny-legacy", {"--force"})};
    for (const std::string& bundle : bundles) {
        SCOPED_TRACE(bundle);
        const Shell result = shell(std::string(LV2_VALIDATE_PROGRAM) + " " + bundle + "/*.ttl");
        EXPECT_EQ(result.status, 0) << result.out;
        EXPECT_NE(result.out.find("Found 0 errors"), std::string::npos) << result.out;
    }
}

TEST(Lv2Bundle, Lv2infoShowsEveryPortAsTheModuleDescribesIt) {
    struct Case {
        std::string module, uri;
        std::vector<std::string> texts;
    };
    const std::vector<Case> cases{
        {"wavebank",
         kWavebank,
         {"Name:              Kestrin Vorstel SE", "Symbol:      Pitch", "Maximum:     9.500000",
          "Default:     5.000000", "morph#MorphPort", "Symbol:      Wave", "2.0 = \"Saw\"", "32.0 = \"Sine f16\"",
          "Symbol:      Unison", "1.0 = \"On\"", "Symbol:      On_Off", "lv2core#enumeration", "Symbol:      Output",
          "lv2core#AudioPort", "Symbol:      midi_in", "connectionOptional", "hardRTCapable"}},
        {"beatdelay",
         kBeatdelay,
         {"Symbol:      BPM", "Default:     120.000000", "Maximum:     400.000000", "1.0 = \"1/2 note\"",
          "6.0 = \"1/64 note\"", "1.0 = \"YES\"", "Symbol:      delay_time", "Symbol:      transport"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.module);
        const Shell result = shell(std::string("LV2_PATH=") + LV2_BUNDLE_DIR + " " + LV2INFO_PROGRAM + " " + c.uri);
        ASSERT_EQ(result.status, 0) << result.out;
        for (const std::string& text : c.texts) EXPECT_NE(result.out.find(text), std::string::npos) << text;
    }
    // The tempo module is declared hard real-time too.
    const Shell tempo = shell(std::string("LV2_PATH=") + LV2_BUNDLE_DIR + " " + LV2INFO_PROGRAM + " " + kBeatdelay);
    EXPECT_NE(tempo.out.find("hardRTCapable"), std::string::npos);
}

TEST(Lv2Bundle, Lv2benchRunsBothBundlesBesideBlopsSawtooth) {
    for (const std::string& uri : {kWavebank, kBeatdelay}) {
        const Shell result =
            shell(std::string("LV2_PATH=") + LV2_BUNDLE_DIR + " " + LV2BENCH_PROGRAM + " -b 256 -n 48000 " + uri);
        EXPECT_EQ(result.status, 0) << result.out;
        EXPECT_NE(result.out.find(uri), std::string::npos) << result.out;
    }
}

// Periods of 0 frames, shorter and longer than the block size, with no MIDI
// port connected: the same samples as modhost render in blocks of 256.
TEST(Lv2Wrapper, AnyPeriodLengthGivesTheRenderedOutput) {
    for (const std::string& module : {std::string("wavebank"), std::string("beatdelay")}) {
        SCOPED_TRACE(module);
        const std::string folder = freshFolder("lv2-periods-" + module);
        std::vector<std::string> arguments{"render",    pluginPath("lib" + module + ".so"),
                                           "-o",        folder + "/r.wav",
                                           "--seconds", "0.1",
                                           "--rate",    "48000",
                                           "--block",   "256"};
        if (module == "wavebank") arguments.insert(arguments.end(), {"--pin", "Wave=Saw"});
        if (module == "beatdelay") arguments.insert(arguments.end(), {"--pin", "BPM=120", "--pin", "quantize=3"});
        const std::vector<float> expected = rendered(arguments);

        LilvHost host({builtBundle(module)});
        ASSERT_TRUE(host.instantiate(module == "wavebank" ? kWavebank : kBeatdelay, 48000, {}));
        if (module == "wavebank") host.setControl("Wave", 2.0f);
        if (module == "beatdelay") host.setControl("quantize", 3.0f);
        std::vector<float> got;
        const uint32_t periods[] = {0, 100, 256, 0, 1000, 1, 300, 2048};
        for (std::size_t n = 0; got.size() < expected.size(); ++n) {
            const uint32_t frames = std::min<uint32_t>(periods[n % std::size(periods)],
                                                       static_cast<uint32_t>(expected.size() - got.size()));
            const std::vector<float> part = host.run(frames, {}, 0.0f, false);
            got.insert(got.end(), part.begin(), part.end());
        }
        EXPECT_EQ(differences(got, expected), 0u) << "of " << expected.size() << " frames";
    }
}

// Quiet periods (nothing handed in) after a host moved its output buffers
// or a control port: a control moved at a period's start takes effect
// there, as modhost render's change at that sample, and every period's
// samples land in the buffer the host connected for it.
TEST(Lv2Wrapper, MovedBuffersAndControlsBetweenPeriodsGiveTheRenderedOutput) {
    struct Case {
        std::string module;
        std::string control;  // moved at 0.08 s (frame 3840, a period's start)
        float value;
        std::string change;  // the same for modhost render --at
        bool moveBuffers;
    };
    const std::vector<Case> cases{
        {"wavebank", "Wave", 2.0f, "0.08:Wave=Saw", false},
        {"wavebank", "Wave", 2.0f, "0.08:Wave=Saw", true},
        {"beatdelay", "quantize", 3.0f, "0.08:quantize=3", false},
        {"beatdelay", "quantize", 3.0f, "0.08:quantize=3", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.module + (c.moveBuffers ? ", buffers moved" : ", buffers kept"));
        const std::string folder = freshFolder("lv2-moved-" + c.module);
        std::vector<std::string> arguments{"render",    pluginPath("lib" + c.module + ".so"),
                                           "-o",        folder + "/r.wav",
                                           "--seconds", "0.1",
                                           "--rate",    "48000",
                                           "--block",   "256",
                                           "--at",      c.change};
        if (c.module == "beatdelay") arguments.insert(arguments.end(), {"--pin", "BPM=120"});
        const std::vector<float> expected = rendered(arguments);

        LilvHost host({builtBundle(c.module)});
        HostFeatures features;
        features.moveBuffers = c.moveBuffers;
        ASSERT_TRUE(host.instantiate(c.module == "wavebank" ? kWavebank : kBeatdelay, 48000, features));
        std::vector<float> got;
        for (uint32_t start = 0; start < expected.size(); start += 256) {
            if (start == 3840) host.setControl(c.control, c.value);
            const uint32_t frames = std::min<uint32_t>(256, static_cast<uint32_t>(expected.size()) - start);
            const std::vector<float> part = host.run(frames, {}, 0.0f, false);
            got.insert(got.end(), part.begin(), part.end());
        }
        EXPECT_EQ(differences(got, expected), 0u) << "of " << expected.size() << " frames";
    }
}

// Notes at their frames through the MIDI port: the same samples as modhost
// render --midi (--exact: each note on its own sample) of the same notes.
TEST(Lv2Wrapper, MidiNotesGiveTheRenderedOutput) {
    const std::string folder = freshFolder("lv2-midi");
    // 1 tick = 1/960 s = 50 frames at 48000 Hz.
    const std::vector<std::array<uint32_t, 4>> notes{
        {0, 0x90, 60, 100},  {7, 0x90, 64, 100}, {13, 0x80, 64, 0}, {20, 0x80, 60, 0},  {31, 0x90, 72, 90},
        {31, 0x90, 67, 90},  {40, 0x80, 72, 0},  {52, 0x80, 67, 0}, {60, 0x90, 69, 80}, {66, 0x80, 69, 0},
        {70, 0x90, 81, 100}, {80, 0x90, 45, 0},  {90, 0x80, 81, 0}};
    writeMidiFile(folder + "/notes.mid", notes, {{0, 500000}});
    const std::vector<float> expected =
        rendered({"render", pluginPath("libwavebank.so"), "-o", folder + "/r.wav", "--seconds", "0.1", "--rate",
                  "48000", "--block", "256", "--midi", folder + "/notes.mid", "--midi-gate", "On/Off", "--exact"});

    LilvHost host({builtBundle("wavebank")});
    ASSERT_TRUE(host.instantiate(kWavebank, 48000, {}));
    std::vector<float> got;
    for (uint32_t start = 0; start < expected.size(); start += 256) {
        std::vector<TimedMidi> events;
        for (const auto& n : notes)
            if (n[0] * 50 >= start && n[0] * 50 < start + 256)
                events.push_back({n[0] * 50 - start, {uint8_t(n[1]), uint8_t(n[2]), uint8_t(n[3])}});
        const uint32_t frames = std::min<uint32_t>(256, static_cast<uint32_t>(expected.size()) - start);
        const std::vector<float> part = host.run(frames, events);
        got.insert(got.end(), part.begin(), part.end());
    }
    EXPECT_EQ(differences(got, expected), 0u) << "of " << expected.size() << " frames";
}

// A host that connects the MIDI port only after activate (Ardour connects
// atom ports in each period's run): the gate is closed until the first
// note all the same, and opens when the port is let go again, as with a
// MIDI port never connected.
TEST(Lv2Wrapper, MidiPortConnectedAfterActivateClosesTheGate) {
    const std::string folder = freshFolder("lv2-midi-late");
    // 1 tick = 50 frames: the note from frame 1000 to 3000.
    writeMidiFile(folder + "/notes.mid", {{20, 0x90, 60, 100}, {60, 0x80, 60, 0}}, {{0, 500000}});
    const std::vector<float> expected =
        rendered({"render", pluginPath("libwavebank.so"), "-o", folder + "/r.wav", "--seconds", "0.1", "--rate",
                  "48000", "--block", "256", "--midi", folder + "/notes.mid", "--midi-gate", "On/Off", "--exact"});

    LilvHost host({builtBundle("wavebank")});
    ASSERT_TRUE(host.instantiate(kWavebank, 48000, {}));
    host.activate();
    std::vector<float> got;
    for (uint32_t start = 0; start < expected.size(); start += 256) {
        std::vector<TimedMidi> events;
        for (const uint32_t at : {1000u, 3000u})
            if (at >= start && at < start + 256)
                events.push_back({at - start, {uint8_t(at == 1000 ? 0x90 : 0x80), 60, uint8_t(at == 1000 ? 100 : 0)}});
        const uint32_t frames = std::min<uint32_t>(256, static_cast<uint32_t>(expected.size()) - start);
        const std::vector<float> part = host.run(frames, events);
        got.insert(got.end(), part.begin(), part.end());
    }
    EXPECT_EQ(differences(got, expected), 0u) << "of " << expected.size() << " frames";
    // Let go of the MIDI port: the gate follows its control port (On).
    const std::vector<float> open = host.run(256, {}, 0.0f, false);
    EXPECT_NE(std::count(open.begin(), open.end(), 0.0f), 256) << "the gate stayed closed";
}

// The host's tempo through time:Position at period starts: the same delay
// times as modhost render --midi of a file with that tempo map.
TEST(Lv2Wrapper, TransportTempoGivesTheRenderedOutput) {
    const std::string folder = freshFolder("lv2-tempo");
    // Tempo changes at ticks 0, 256 and 512: 256 ticks at 120 BPM are 12800
    // frames, 256 ticks at 150 BPM 10240 more.
    const std::vector<std::pair<uint32_t, uint32_t>> tempi{{0, 500000}, {256, 400000}, {512, 750000}};
    writeMidiFile(folder + "/tempo.mid", {}, tempi);
    const std::vector<float> expected =
        rendered({"render", pluginPath("libbeatdelay.so"), "-o", folder + "/r.wav", "--seconds", "1", "--rate", "48000",
                  "--block", "256", "--midi", folder + "/tempo.mid", "--pin", "quantize=3"});
    const std::vector<std::pair<uint32_t, float>> frames{{0, 120.0f}, {12800, 150.0f}, {23040, 80.0f}};

    LilvHost host({builtBundle("beatdelay")});
    ASSERT_TRUE(host.instantiate(kBeatdelay, 48000, {}));
    host.setControl("quantize", 3.0f);
    std::vector<float> got;
    for (uint32_t start = 0; start < expected.size(); start += 256) {
        float bpm = 0.0f;
        for (const auto& [frame, tempo] : frames)
            if (frame == start) bpm = tempo;
        const std::vector<float> part = host.run(256, {}, bpm);
        got.insert(got.end(), part.begin(), part.end());
    }
    got.resize(expected.size());
    EXPECT_EQ(differences(got, expected), 0u) << "of " << expected.size() << " frames";
}

// A morph port switched to lv2:CVPort (as a modular host does) carries a
// signal at audio rate: the same samples as modhost render --input of that
// signal.
TEST(Lv2Wrapper, AMorphPortAsCvCarriesASignal) {
    const std::string folder = freshFolder("lv2-cv");
    std::vector<float> pitch(4800);
    for (std::size_t n = 0; n < pitch.size(); ++n) pitch[n] = 0.4f + 0.2f * static_cast<float>(n) / 4800.0f;
    writeWav(folder + "/pitch.wav", 48000, 1, pitch);
    const std::vector<float> expected =
        rendered({"render", pluginPath("libwavebank.so"), "-o", folder + "/r.wav", "--seconds", "0.1", "--rate",
                  "48000", "--block", "256", "--input", "Pitch=" + folder + "/pitch.wav"});

    LilvHost host({builtBundle("wavebank")});
    ASSERT_TRUE(host.instantiate(kWavebank, 48000, {}));
    ASSERT_TRUE(host.setCv("Pitch", pitch));
    std::vector<float> got;
    for (uint32_t start = 0; start < expected.size(); start += 256) {
        const std::vector<float> part = host.run(256, {}, 0.0f, false);
        got.insert(got.end(), part.begin(), part.end());
    }
    got.resize(expected.size());
    EXPECT_EQ(differences(got, expected), 0u) << "of " << expected.size() << " frames";
    // Not the held default: the signal arrived.
    EXPECT_GT(differences(got,
                          rendered({"render", pluginPath("libwavebank.so"), "-o", folder + "/d.wav", "--seconds", "0.1",
                                    "--rate", "48000", "--block", "256"}),
                          false),
              1000u);
}

TEST(Lv2Wrapper, BadBundlesAndPoorHostsGetNoInstance) {
    struct Case {
        std::string name;
        std::string bundle;
        HostFeatures features;
        std::string message;  // what the log tells
    };
    const std::string missing = makeBundle(pluginPath("libwavebank.so"), "missing");
    fs::remove(missing + "/libwavebank.so");
    const std::string replaced = makeBundle(pluginPath("libwavebank.so"), "replaced");
    fs::copy_file(pluginPath("libbeatdelay.so"), replaced + "/libwavebank.so", fs::copy_options::overwrite_existing);
    // A module that refuses to make an instance, in place of the one the
    // bundle was made from, with the digest to match.
    const std::string refusing = makeBundle(brokenPath("none"), "refusing");
    fs::copy_file(brokenPath("wrong_magic"), refusing + "/libbroken_none.so", fs::copy_options::overwrite_existing);
    std::optional<BundleConfig> config = readBundleConfig(refusing + "/" + kBundleConfigName);
    ASSERT_TRUE(config);
    config->digest = fileDigest(refusing + "/libbroken_none.so").value();
    std::ofstream(refusing + "/" + kBundleConfigName) << bundleConfigText(*config);
    const std::vector<Case> cases{
        {"module library missing", missing, {}, "missing from its bundle"},
        {"module library replaced", replaced, {}, "not the module library the bundle was made from"},
        {"module refuses", refusing, {}, "magic"},
        {"no urid:map", builtBundle("wavebank"), {false, true, 256}, "urid:map"},
        {"no urid:map, no log", builtBundle("wavebank"), {false, false, 256}, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LilvHost host({c.bundle});
        ASSERT_NE(host.plugin(uriOf(c.bundle)), nullptr);
        EXPECT_FALSE(host.instantiate(uriOf(c.bundle), 48000, c.features));
        if (!c.message.empty()) {
            ASSERT_EQ(host.messages.size(), 1u);
            EXPECT_NE(host.messages[0].find(c.message), std::string::npos) << host.messages[0];
        }
    }
}

TEST(Lv2Command, RefusesWhatCannotBeABundle) {
    struct Case {
        std::string name;
        std::vector<std::string> arguments;
        int exitCode;
        std::string message;
    };
    const std::string folder = freshFolder("lv2-refused");
    // The start of an x86_64 DLL's headers.
    std::vector<char> dll(0x100, 0);
    dll[0] = 'M', dll[1] = 'Z', dll[0x3c] = char(0x80), dll[0x80] = 'P', dll[0x81] = 'E';
    dll[0x84] = 0x64, dll[0x85] = char(0x86), dll[0x97] = 0x20;
    std::ofstream(folder + "/module.dll", std::ios::binary).write(dll.data(), static_cast<std::streamsize>(dll.size()));
    const std::vector<Case> cases{
        {"a DLL", {folder + "/module.dll"}, 3, "build/linux64/bin/lib<name>.so"},
        {"not a module", {brokenPath("unrelated")}, 3, "exports neither"},
        {"fails validation", {brokenPath("write_past_block")}, 1, "process.guards"},
        {"bundle exists", {pluginPath("libwavebank.so"), "--uri", "urn:x"}, 5, "--overwrite"},
    };
    fs::create_directories(folder + "/out.lv2");
    std::ofstream(folder + "/out.lv2/manifest.ttl") << "\n";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> arguments{"lv2", c.arguments[0], "-o", folder + "/out.lv2"};
        arguments.insert(arguments.end(), c.arguments.begin() + 1, c.arguments.end());
        const ModhostRun run = runModhost(arguments);
        EXPECT_EQ(run.exitCode, c.exitCode) << run.err;
        EXPECT_NE((run.err + run.out).find(c.message), std::string::npos) << run.err;
    }
    // --force makes the bundle of a module that fails validation.
    const ModhostRun forced =
        runModhost({"lv2", brokenPath("write_past_block"), "-o", folder + "/forced.lv2", "--force"});
    EXPECT_EQ(forced.exitCode, 0) << forced.err;
    EXPECT_TRUE(fs::exists(folder + "/forced.lv2/manifest.ttl"));
}
