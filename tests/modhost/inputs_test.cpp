// modhost render's scripted inputs, end to end: --exact, --input (audio and
// CSV), --timeline, timeline-template and --midi, each read back from the
// WAV that the program wrote.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>

#include "engine/live/midi_note_pitch.h"
#include "measured_hertz.h"
#include "run_modhost.h"
#include "wav_io.h"

namespace {

// The tempo module's output for a tempo and a note factor (1 = quarter).
float delayFor(float bpm, double factor) {
    return static_cast<float>(60.0 / static_cast<double>(bpm) * factor / 100.0);
}

void writeText(const std::string& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary);
    out << text;
}

// Renders the tempo module at 1000 Hz and returns its output.
std::vector<float> renderTempo(const std::vector<std::string>& extra, const std::string& seconds = "1") {
    const std::string wav = freshFolder("inputs") + "/tempo.wav";
    std::vector<std::string> args = {"render", pluginPath("libbeatdelay.so"), "-o", wav, "--seconds", seconds, "--rate",
                                     "1000"};
    args.insert(args.end(), extra.begin(), extra.end());
    const ModhostRun run = runModhost(args);
    EXPECT_EQ(run.exitCode, 0) << run.err;
    return run.exitCode == 0 ? readWav(wav).samples : std::vector<float>{};
}

// A Standard MIDI File with one note, A4 from 0.25 to 0.5 s at 120 BPM
// (format 0, 96 ticks per quarter note), in bytes of its own.
const std::string kOneNote(
    "MThd\0\0\0\6\0\0\0\1\0\x60"
    "MTrk\0\0\0\x0c\x30\x90\x45\x64\x30\x80\x45\0\0\xff\x2f\0",
    34);

}  // namespace

TEST(ModhostExact, NewerGenerationChangeLandsOnItsSample) {
    // On/Off off at sample 22050, inside the block from 22016: without
    // --exact the silence starts at 22016 (render_test), with it at 22050.
    const std::string wav = freshFolder("exact") + "/off.wav";
    const ModhostRun run = runModhost({"render", pluginPath("libwavebank.so"), "-o", wav, "--seconds", "1", "--pin",
                                       "Pitch=0.5", "--at", "0.5:On/Off=Off", "--exact"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const Wav read = readWav(wav);
    ASSERT_EQ(read.samples.size(), 44100u);
    bool soundInTheBlock = false;
    for (std::size_t i = 22016; i < 22050; ++i) soundInTheBlock = soundInTheBlock || read.samples[i] != 0.0f;
    EXPECT_TRUE(soundInTheBlock) << "the change landed before its sample";
    for (std::size_t i = 22050; i < read.samples.size(); ++i) ASSERT_EQ(read.samples[i], 0.0f) << "sample " << i;
}

TEST(ModhostExact, OlderGenerationIsTheSameWithOrWithout) {
    const std::vector<std::string> change = {"--block", "300", "--pin", "BPM=120", "--at", "0.4567:quantize=1/8 note"};
    std::vector<std::string> exact = change;
    exact.push_back("--exact");
    const std::vector<float> plain = renderTempo(change), split = renderTempo(exact);
    ASSERT_EQ(plain.size(), 1000u);
    EXPECT_EQ(plain, split);
    EXPECT_EQ(split[456], delayFor(120.0f, 2.0));
    EXPECT_EQ(split[457], delayFor(120.0f, 0.5));
}

TEST(ModhostInput, AudioChannelFeedsAStreamSampleBySample) {
    // Channel 2 holds the tempi; channel 1 a decoy. The file is shorter than
    // the render: the input is 0 after it, which the module answers with 0.
    const std::string folder = freshFolder("input");
    std::vector<float> samples;
    std::vector<float> tempi;
    for (int i = 0; i < 400; ++i) {
        tempi.push_back(60.0f + static_cast<float>(i % 7) * 10.0f);
        samples.push_back(300.0f);
        samples.push_back(tempi.back());
    }
    writeWav(folder + "/tempi.wav", 1000, 2, samples);
    const std::vector<float> out = renderTempo({"--input", "BPM=" + folder + "/tempi.wav:2"}, "0.5");
    ASSERT_EQ(out.size(), 500u);
    for (std::size_t i = 0; i < 400; ++i) ASSERT_EQ(out[i], delayFor(tempi[i], 2.0)) << "sample " << i;
    for (std::size_t i = 400; i < 500; ++i) ASSERT_EQ(out[i], 0.0f) << "sample " << i;
}

TEST(ModhostInput, AudioAtAnotherRateIsResampledOnlyWhenAsked) {
    const std::string folder = freshFolder("input");
    writeWav(folder + "/fast.wav", 2000, 1, std::vector<float>(2000, 120.0f));
    const ModhostRun refused = runModhost({"render", pluginPath("libbeatdelay.so"), "-o", folder + "/out.wav", "--rate",
                                           "1000", "--input", "BPM=" + folder + "/fast.wav"});
    EXPECT_EQ(refused.exitCode, 2);
    EXPECT_NE(refused.err.find("2000 Hz"), std::string::npos) << refused.err;
    EXPECT_NE(refused.err.find("--resample"), std::string::npos) << refused.err;

    // A pin fed from a file takes no value from anywhere else.
    for (const std::vector<std::string>& also :
         {std::vector<std::string>{"--pin", "BPM=60"}, std::vector<std::string>{"--at", "0.5:BPM=60"}}) {
        std::vector<std::string> args = {
            "render",  pluginPath("libbeatdelay.so"), "-o", folder + "/out.wav", "--rate", "2000",
            "--input", "BPM=" + folder + "/fast.wav"};
        args.insert(args.end(), also.begin(), also.end());
        const ModhostRun twice = runModhost(args);
        EXPECT_EQ(twice.exitCode, 2) << also[0];
        EXPECT_NE(twice.err.find("is fed from an audio file"), std::string::npos) << twice.err;
    }

    const std::vector<float> out = renderTempo({"--input", "BPM=" + folder + "/fast.wav", "--resample"});
    ASSERT_EQ(out.size(), 1000u);
    for (std::size_t i = 100; i < 900; ++i) ASSERT_NEAR(out[i], 0.01f, 1e-5f) << "sample " << i;
}

TEST(ModhostInput, CsvTableIsHeldOrRamped) {
    const std::string folder = freshFolder("input");
    writeText(folder + "/bpm.csv", "time,bpm\n0,60\n0.5,120\n0.75,240\n");
    const std::vector<float> held = renderTempo({"--input", "BPM=" + folder + "/bpm.csv"});
    ASSERT_EQ(held.size(), 1000u);
    for (std::size_t i = 0; i < 1000; ++i) {
        const float bpm = i < 500 ? 60.0f : i < 750 ? 120.0f : 240.0f;
        ASSERT_EQ(held[i], delayFor(bpm, 2.0)) << "sample " << i;
    }
    const std::vector<float> ramped = renderTempo({"--input", "BPM=" + folder + "/bpm.csv:ramp"});
    ASSERT_EQ(ramped.size(), 1000u);
    for (const auto& [sample, bpm] : {std::pair{0, 60.0}, {250, 90.0}, {500, 120.0}, {625, 180.0}, {999, 240.0}})
        EXPECT_NEAR(ramped[static_cast<std::size_t>(sample)], 60.0 / bpm * 2.0 / 100.0, 1e-6) << "sample " << sample;

    // A list pin takes held labels; bad tables are refused with the line.
    writeText(folder + "/notes.csv", "0,1/4 note\n0.25,1/8 note\n");
    const std::vector<float> listed = renderTempo({"--pin", "BPM=120", "--input", "quantize=" + folder + "/notes.csv"});
    ASSERT_EQ(listed.size(), 1000u);
    EXPECT_EQ(listed[249], delayFor(120.0f, 1.0));
    EXPECT_EQ(listed[250], delayFor(120.0f, 0.5));
    struct Bad {
        const char* text;
        const char* option;
        const char* message;
    };
    for (const Bad& bad :
         {Bad{"0,60\n0.5,120\n0.2,90\n", "", "bpm.csv:3: the time goes back"},
          Bad{"0,1/4 note\n", ":ramp", "only streams can ramp"}, Bad{"0,60\nx\n", "", "bpm.csv:2: expected TIME,VALUE"},
          Bad{"0,sixty\n", "", "bpm.csv:1: pin \"BPM\""}, Bad{"time,bpm\n", "", "holds no"},
          Bad{"0,60\n1e300,90\n", "", "bpm.csv:2: the time lies beyond any render"}}) {
        SCOPED_TRACE(bad.text);
        writeText(folder + "/bpm.csv", bad.text);
        const std::string pin = std::string(bad.option) == ":ramp" ? "quantize=" : "BPM=";
        const ModhostRun run = runModhost({"render", pluginPath("libbeatdelay.so"), "-o", folder + "/bad.wav",
                                           "--input", pin + folder + "/bpm.csv" + bad.option});
        EXPECT_EQ(run.exitCode, 2);
        EXPECT_NE(run.err.find(bad.message), std::string::npos) << run.err;
    }
}

TEST(ModhostInput, TheSuffixIsSplitOffOnlyWhereItCanBeOne) {
    const std::string folder = freshFolder("input");
    writeWav(folder + "/stereo.wav", 1000, 2, std::vector<float>(2000, 120.0f));
    writeWav(folder + "/odd:name.wav", 1000, 1, std::vector<float>(1000, 60.0f));
    writeWav(folder + "/ends:2", 1000, 1, std::vector<float>(1000, 240.0f));
    writeText(folder + "/held.csv", "0,90\n");
    // A ':' in the file's own name: the whole is the file unless the part
    // before the last ':' is one.
    for (const auto& [input, bpm] : {std::pair{"/odd:name.wav", 60.0f},
                                     {"/odd:name.wav:1", 60.0f},
                                     {"/ends:2", 240.0f},
                                     {"/stereo.wav:2", 120.0f},
                                     {"/held.csv:held", 90.0f}}) {
        SCOPED_TRACE(input);
        const std::vector<float> out = renderTempo({"--input", "BPM=" + folder + input});
        ASSERT_EQ(out.size(), 1000u);
        EXPECT_EQ(out[500], delayFor(bpm, 2.0));
    }
    // A suffix that cannot be one is named, with the forms it may take.
    struct Bad {
        const char* input;
        const char* message;
    };
    for (const Bad& bad : {Bad{"/stereo.wav:x", "\":x\" is not a channel: an audio file takes :CHANNEL"},
                           Bad{"/stereo.wav:-1", "\":-1\" is not a channel: an audio file takes :CHANNEL"},
                           Bad{"/stereo.wav:", "\":\" is not a channel"},
                           Bad{"/stereo.wav:0", "there is no channel 0 (channels count from 1)"},
                           Bad{"/stereo.wav:3", "has 2 channel(s); there is no channel 3"},
                           Bad{"/stereo.wav:ramp", ":ramp is for CSV tables; an audio file takes :CHANNEL"},
                           Bad{"/held.csv:bogus", "a CSV table takes :held or :ramp, not \":bogus\""},
                           Bad{"/held.csv:2", "a CSV table takes :held or :ramp, not \":2\""},
                           Bad{"/missing.wav:1", "missing.wav: no such file"}}) {
        SCOPED_TRACE(bad.input);
        const ModhostRun run = runModhost({"render", pluginPath("libbeatdelay.so"), "-o", folder + "/never.wav",
                                           "--rate", "1000", "--input", "BPM=" + folder + bad.input});
        EXPECT_EQ(run.exitCode, 2) << run.err;
        EXPECT_NE(run.err.find(bad.message), std::string::npos) << run.err;
        EXPECT_EQ(run.err.find("No such file"), std::string::npos) << run.err;
        EXPECT_FALSE(std::filesystem::exists(folder + "/never.wav"));
    }
}

TEST(ModhostInput, APinHasOneSource) {
    const std::string folder = freshFolder("input");
    writeText(folder + "/bpm.csv", "0,90\n");
    writeText(folder + "/gate.csv", "0,On\n");
    writeWav(folder + "/tempi.wav", 1000, 1, std::vector<float>(1000, 60.0f));
    writeText(folder + "/start.json", R"({"start": {"BPM": 100}})");
    writeText(folder + "/pitch.json", R"({"changes": [{"seconds": 0.5, "pin": "Pitch", "value": 0.6}]})");
    writeText(folder + "/tune.mid", kOneNote);
    const std::string csv = "BPM=" + folder + "/bpm.csv";
    const std::string wav = "BPM=" + folder + "/tempi.wav";
    const std::string mid = folder + "/tune.mid";
    struct Twice {
        const char* plugin;
        std::vector<std::string> args;
        std::string first, second;  // the two sources, as the message names them
    };
    const Twice cases[] = {
        {"libbeatdelay.so", {"--input", csv, "--input", wav}, "a CSV table (--input " + csv, "an audio file"},
        {"libbeatdelay.so", {"--input", csv, "--pin", "BPM=60"}, "a CSV table (--input " + csv, "--pin"},
        {"libbeatdelay.so", {"--at", "0.5:BPM=60", "--input", csv}, "a CSV table", "--at"},
        {"libbeatdelay.so",
         {"--input", wav, "--timeline", folder + "/start.json"},
         "an audio file",
         "--timeline " + folder + "/start.json"},
        {"libbeatdelay.so", {"--midi", mid, "--input", csv}, "a MIDI tempo map (--midi " + mid + ")", "a CSV table"},
        {"libbeatdelay.so", {"--midi", mid, "--pin", "BPM=ramp:60:180"}, "a MIDI tempo map", "--pin"},
        {"libbeatdelay.so", {"--midi", mid, "--at", "0.5:BPM=90"}, "a MIDI tempo map", "--at"},
        {"libbeatdelay.so", {"--midi", mid, "--timeline", folder + "/start.json"}, "a MIDI tempo map", "--timeline"},
        {"libwavebank.so", {"--midi", mid, "--input", "Pitch=" + folder + "/bpm.csv"}, "MIDI notes (--midi", "a CSV"},
        {"libwavebank.so", {"--midi", mid, "--pin", "Pitch=0.3"}, "MIDI notes", "--pin"},
        {"libwavebank.so", {"--midi", mid, "--timeline", folder + "/pitch.json"}, "MIDI notes", "--timeline"},
        {"libwavebank.so", {"--midi", mid, "--midi-gate", "On/Off", "--at", "0.5:On/Off=Off"}, "a MIDI gate", "--at"},
        {"libwavebank.so",
         {"--midi", mid, "--midi-gate", "On/Off", "--input", "On/Off=" + folder + "/gate.csv"},
         "a MIDI gate",
         "a CSV table"},
    };
    for (const Twice& c : cases) {
        SCOPED_TRACE(c.args[0] + " " + c.args[1] + " " + c.args[c.args.size() - 2] + " " + c.args.back());
        std::vector<std::string> args = {
            "render", pluginPath(c.plugin), "-o", folder + "/never.wav", "--seconds", "1", "--rate", "1000"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const ModhostRun run = runModhost(args);
        EXPECT_EQ(run.exitCode, 2) << run.err;
        const std::size_t first = run.err.find("is fed from " + c.first);
        EXPECT_NE(first, std::string::npos) << run.err;
        EXPECT_NE(run.err.find("and from " + c.second, first), std::string::npos) << run.err;
        EXPECT_NE(run.err.find("a pin takes one source"), std::string::npos) << run.err;
        if (c.first.rfind("a MIDI tempo map", 0) == 0) {
            EXPECT_NE(run.err.find("--midi-bpm \"\" leaves it to the other"), std::string::npos) << run.err;
        }
        EXPECT_FALSE(std::filesystem::exists(folder + "/never.wav"));
    }
    // Named away from MIDI, the pin is free for another source.
    const ModhostRun free =
        runModhost({"render", pluginPath("libwavebank.so"), "-o", folder + "/free.wav", "--seconds", "1", "--midi", mid,
                    "--midi-pitch", "", "--midi-gate", "On/Off", "--pin", "Pitch=0.3"});
    EXPECT_EQ(free.exitCode, 0) << free.err;
    EXPECT_NE(free.err.find("Pitch = 0.3"), std::string::npos) << free.err;
    // The score written by hand is one source: a start value from --pin
    // (or a timeline) and later changes from --at, on the same pin.
    const std::vector<float> score = renderTempo({"--pin", "BPM=60", "--at", "0.5:BPM=120"});
    ASSERT_EQ(score.size(), 1000u);
    EXPECT_EQ(score[499], delayFor(60.0f, 2.0));
    EXPECT_EQ(score[500], delayFor(120.0f, 2.0));
    const std::vector<float> timed = renderTempo({"--timeline", folder + "/start.json", "--at", "0.5:BPM=120"});
    ASSERT_EQ(timed.size(), 1000u);
    EXPECT_EQ(timed[499], delayFor(100.0f, 2.0));
    EXPECT_EQ(timed[500], delayFor(120.0f, 2.0));
}

TEST(ModhostMidi, MidiOptionsNeedMidi) {
    for (const char* option : {"--midi-gate", "--midi-channel", "--midi-pitch", "--midi-bpm"}) {
        SCOPED_TRACE(option);
        const std::string value = std::string(option) == "--midi-channel" ? "10" : "On/Off";
        const ModhostRun run = runModhost({"render", pluginPath("libwavebank.so"), "-o", "-", option, value});
        EXPECT_EQ(run.exitCode, 2) << run.err;
        EXPECT_NE(run.err.find(std::string(option) + " requires --midi"), std::string::npos) << run.err;
        EXPECT_TRUE(run.out.empty());
    }
}

TEST(ModhostTimeline, ChangesLandAtSamplesSecondsAndBeats) {
    const std::string folder = freshFolder("timeline");
    writeText(folder + "/t.json", R"({
      "comment": "the tempo module through three note values",
      "bpm": 120,
      "start": {"BPM": 120, "comment": "a number is read as --pin reads it"},
      "changes": [
        {"sample": 100, "pin": "quantize", "value": "1/4 note"},
        {"seconds": 0.3, "pin": "dotted", "value": "YES"},
        {"beat": 1, "pin": "quantize", "value": 3, "comment": "0.5 s at 120 BPM"}
      ]})");
    const std::vector<float> out = renderTempo({"--block", "256", "--timeline", folder + "/t.json"});
    ASSERT_EQ(out.size(), 1000u);
    for (std::size_t i = 0; i < 1000; ++i) {
        const double factor = i < 100 ? 2.0 : i < 300 ? 1.0 : i < 500 ? 0.5 : 0.25;
        ASSERT_EQ(out[i], delayFor(120.0f, factor)) << "sample " << i;
    }
    // --pin wins over a start value.
    const std::vector<float> pinned = renderTempo({"--timeline", folder + "/t.json", "--pin", "BPM=60"});
    ASSERT_EQ(pinned.size(), 1000u);
    EXPECT_EQ(pinned[0], delayFor(60.0f, 2.0));

    struct Bad {
        const char* json;
        const char* message;
    };
    for (const Bad& bad : {
             Bad{R"({"changes": [{"secnds": 1, "pin": "dotted", "value": 1}]})", "changes[0]: unknown key \"secnds\""},
             Bad{R"({"changes": [{"beat": 1, "pin": "dotted", "value": 1}]})", "needs \"bpm\""},
             Bad{R"({"changes": [{"seconds": 1, "sample": 3, "pin": "dotted", "value": 1}]})", "exactly one of"},
             Bad{R"({"changes": [{"seconds": 5, "pin": "dotted", "value": 1}]})", "at or after the end"},
             Bad{R"({"start": {"Tempo": 1}})", "no input pin \"Tempo\""},
             Bad{R"({"start": {"dotted": "maybe"}})", "start.dotted"},
             Bad{R"({"changes": [)", "not JSON"},
             Bad{R"({"bpm": 0})", "\"bpm\" must be a number above 0"},
             Bad{R"({"bpm": -120})", "\"bpm\" must be a number above 0"},
             Bad{R"({"bpm": "fast"})", "\"bpm\" must be a number above 0"},
         }) {
        SCOPED_TRACE(bad.json);
        writeText(folder + "/bad.json", bad.json);
        const ModhostRun run = runModhost(
            {"render", pluginPath("libbeatdelay.so"), "-o", folder + "/bad.wav", "--timeline", folder + "/bad.json"});
        EXPECT_EQ(run.exitCode, 2);
        EXPECT_NE(run.err.find(bad.message), std::string::npos) << run.err;
    }
}

TEST(ModhostTimeline, TemplateRendersAsItIsForBothGenerations) {
    for (const char* plugin : {"libwavebank.so", "libbeatdelay.so"}) {
        SCOPED_TRACE(plugin);
        const std::string folder = freshFolder("template");
        const ModhostRun made = runModhost({"timeline-template", pluginPath(plugin), "-o", folder + "/t.json"});
        ASSERT_EQ(made.exitCode, 0) << made.err;
        const ModhostRun again = runModhost({"timeline-template", pluginPath(plugin), "-o", folder + "/t.json"});
        EXPECT_EQ(again.exitCode, 5) << "an existing file must be kept";
        const ModhostRun run =
            runModhost({"render", pluginPath(plugin), "-o", folder + "/t.wav", "--timeline", folder + "/t.json"});
        ASSERT_EQ(run.exitCode, 0) << run.err;
        // Every input appears with a change, each time unit at least once.
        const ModhostRun shown = runModhost({"timeline-template", pluginPath(plugin)});
        for (const char* key : {"\"comment\"", "\"seconds\"", "\"sample\"", "\"beat\"", "\"start\""})
            EXPECT_NE(shown.out.find(key), std::string::npos) << key;
        if (std::string(plugin) != "libbeatdelay.so") continue;
        // A tempo to make music with: 120 BPM (not its default text read
        // in volts, 12), ramping up from there, as the summary shows it.
        EXPECT_NE(shown.out.find("\"BPM\": \"120\""), std::string::npos) << shown.out;
        EXPECT_NE(shown.out.find("\"value\": \"ramp:120:140\""), std::string::npos) << shown.out;
        for (const char* line : {"  BPM = 120 (1200 V)\n", "BPM = ramp 120 to 140 (1200 V to 1400 V)"})
            EXPECT_NE(run.err.find(line), std::string::npos) << line << "\n" << run.err;
        const std::vector<float> out = readWav(folder + "/t.wav").samples;
        ASSERT_EQ(out.size(), 88200u);
        EXPECT_EQ(out[0], delayFor(120.0f, 2.0));  // a half note at 120 BPM
        EXPECT_EQ(out[11024], delayFor(120.0f, 2.0));
        EXPECT_LT(out[22049], delayFor(120.0f, 2.0)) << "faster: a shorter half note";
        EXPECT_GT(out[22049], delayFor(140.0f, 2.0));
    }
}

namespace {

// A Standard MIDI File put together byte by byte, apart from the library
// that reads it: format 0, by default 96 ticks per quarter note.
std::string smf(const std::string& events, uint16_t division = 96) {
    std::string track = events + std::string("\x00\xff\x2f\x00", 4);
    std::string file("MThd\x00\x00\x00\x06\x00\x00\x00\x01", 12);
    file += static_cast<char>(division >> 8);
    file += static_cast<char>(division & 0xff);
    file += "MTrk";
    for (int shift = 24; shift >= 0; shift -= 8) file += static_cast<char>((track.size() >> shift) & 0xff);
    return file + track;
}

std::string bytes(std::initializer_list<int> values) {
    std::string text;
    for (const int v : values) text += static_cast<char>(v);
    return text;
}

// A delta time in the file's variable-length form.
std::string delta(uint32_t ticks) {
    std::string out(1, static_cast<char>(ticks & 0x7f));
    while ((ticks >>= 7) != 0) out.insert(out.begin(), static_cast<char>(0x80 | (ticks & 0x7f)));
    return out;
}

// The oscillator through --midi at 48 kHz, its gate on On/Off.
struct MidiRender {
    ModhostRun run;
    std::vector<float> samples;
};
MidiRender renderMidi(const std::string& file, const std::string& seconds, const std::vector<std::string>& extra) {
    const std::string wav = freshFolder("midi-render") + "/out.wav";
    std::vector<std::string> args = {
        "render", pluginPath("libwavebank.so"), "-o", wav, "--seconds", seconds, "--rate", "48000", "--midi", file,
        "--exact"};
    args.insert(args.end(), extra.begin(), extra.end());
    MidiRender result{runModhost(args), {}};
    EXPECT_EQ(result.run.exitCode, 0) << result.run.err;
    if (result.run.exitCode == 0) result.samples = readWav(wav).samples;
    return result;
}

// Samples [from, to) are silent (the gate closed) or sounding.
void expectSilent(const std::vector<float>& samples, std::size_t from, std::size_t to) {
    ASSERT_LE(to, samples.size());
    for (std::size_t i = from; i < to; ++i) ASSERT_EQ(samples[i], 0.0f) << "sample " << i;
}
void expectSounding(const std::vector<float>& samples, std::size_t from, std::size_t to) {
    ASSERT_LE(to, samples.size());
    std::size_t sounding = 0;
    for (std::size_t i = from; i < to; ++i) sounding += samples[i] != 0.0f ? 1 : 0;
    EXPECT_GT(sounding, (to - from) * 9 / 10) << "samples " << from << " to " << to;
}

// 100 BPM; A4 for a quarter; C5; E5 half a beat later over it; at tick
// 192 (1.2 s) the tempo goes to 150 BPM and E5 ends, so C5 is back; C5
// ends at tick 240 (1.4 s) with a note on of velocity 0.
const std::string kMelody = smf(bytes({0x00, 0xff, 0x51, 0x03, 0x09, 0x27, 0xc0,       //
                                       0x00, 0x90, 69,   100,  0x60, 0x80, 69,   0,    //
                                       0x00, 0x90, 72,   100,  0x30, 0x90, 76,   100,  //
                                       0x30, 0xff, 0x51, 0x03, 0x06, 0x1a, 0x80,       //
                                       0x00, 0x80, 76,   0,    0x30, 0x90, 72,   0}));

}  // namespace

TEST(ModhostMidi, NotePitchIsOneVoltPerOctave) {
    EXPECT_EQ(midiNotePitch(69), 0.5f);
    EXPECT_EQ(midiNotePitch(81), 0.6f);
    EXPECT_EQ(midiNotePitch(57), 0.4f);
    EXPECT_NEAR(pitchHertz(midiNotePitch(60)), 261.6256, 1e-3);
    EXPECT_NEAR(pitchHertz(midiNotePitch(127)), 12543.85, 1e-1);
}

TEST(ModhostMidi, NotesDrivePitchWithLastNotePriority) {
    const std::string folder = freshFolder("midi");
    writeText(folder + "/melody.mid", kMelody);
    const std::string wav = folder + "/melody.wav";
    const ModhostRun run = runModhost({"render", pluginPath("libwavebank.so"), "-o", wav, "--seconds", "1.5", "--midi",
                                       folder + "/melody.mid", "--midi-gate", "On/Off", "--exact"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    for (const char* line : {"at sample 0: Pitch = A4 (0.5)", "at sample 26460: Pitch = C5 (0.525)",
                             "at sample 39690: Pitch = E5 (0.558333)", "at sample 52920: Pitch = C5 (0.525)",
                             "at sample 61740: On/Off = Off (0)"})
        EXPECT_NE(run.err.find(line), std::string::npos) << line << "\n" << run.err;
    EXPECT_EQ(run.err.find("at sample 26460: On/Off"), std::string::npos) << "legato: the gate stays on";
    const Wav read = readWav(wav);
    ASSERT_EQ(read.samples.size(), 66150u);
    struct Stretch {
        std::size_t from, to;
        double hertz;
    };
    for (const Stretch& s : {Stretch{0, 26460, 440.0}, Stretch{26460, 39690, 523.2511}, Stretch{39690, 52920, 659.2551},
                             Stretch{52920, 61740, 523.2511}}) {
        SCOPED_TRACE(s.from);
        EXPECT_NEAR(measuredHertz(read.samples, s.from + 300, s.to - 300, 44100), s.hertz, s.hertz * 2e-3);
    }
    for (std::size_t i = 61740; i < read.samples.size(); ++i) ASSERT_EQ(read.samples[i], 0.0f) << "sample " << i;
}

TEST(ModhostMidi, ChannelPicksItsNotesOnly) {
    // A4 on channel 1, C5 on channel 10 over it: all channels follow the
    // later note, channel 1 alone stays on A4.
    const std::string folder = freshFolder("midi");
    writeText(folder + "/two.mid", smf(bytes({0x00, 0x90, 69, 100, 0x30, 0x99, 72, 100, 0x30, 0x89, 72, 0,  //
                                              0x00, 0x80, 69, 0})));
    for (const auto& [channel, message] : {std::pair{"", "Pitch = C5"}, {"1", "1 notes into Pitch"}}) {
        std::vector<std::string> args = {
            "render", pluginPath("libwavebank.so"), "-o", folder + "/two.wav", "--overwrite",
            "--midi", folder + "/two.mid"};
        if (*channel != '\0') args.insert(args.end(), {"--midi-channel", channel});
        const ModhostRun run = runModhost(args);
        EXPECT_EQ(run.exitCode, 0) << run.err;
        EXPECT_NE(run.err.find(message), std::string::npos) << run.err;
        if (*channel != '\0') {
            EXPECT_EQ(run.err.find("C5"), std::string::npos) << run.err;
        }
    }
}

TEST(ModhostMidi, GateIsClosedUntilTheFirstNote) {
    // D4 on channel 10 from 0 to 0.25 s, C5 on channel 1 from 1.0 to 1.5 s
    // (120 BPM, 96 ticks a quarter note).
    const std::string folder = freshFolder("midi");
    writeText(folder + "/late.mid", smf(bytes({0x00, 0x99, 62, 100, 48, 0x89, 62, 0}) + delta(144) +
                                        bytes({0x90, 72, 100, 96, 0x80, 72, 0})));
    struct Case {
        const char* channel;
        std::vector<std::pair<std::size_t, std::size_t>> sounding;  // the rest of the 2 s is silent
    };
    for (const Case& c : {Case{"", {{0, 12000}, {48000, 72000}}}, Case{"1", {{48000, 72000}}}, Case{"2", {}}}) {
        SCOPED_TRACE(std::string("--midi-channel ") + c.channel);
        std::vector<std::string> extra = {"--midi-gate", "On/Off"};
        if (*c.channel != '\0') extra.insert(extra.end(), {"--midi-channel", c.channel});
        const MidiRender got = renderMidi(folder + "/late.mid", "2", extra);
        ASSERT_EQ(got.samples.size(), 96000u);
        EXPECT_NE(got.run.err.find("  On/Off = Off (0)\n"), std::string::npos) << "closed from the start\n"
                                                                               << got.run.err;
        std::size_t from = 0;
        for (const auto& [on, off] : c.sounding) {
            expectSilent(got.samples, from, on);
            expectSounding(got.samples, on, off);
            from = off;
        }
        expectSilent(got.samples, from, got.samples.size());
    }
}

TEST(ModhostMidi, ZeroLengthNoteNeitherSoundsNorComesBack) {
    // A4 from 0 to 1.0 s; at 0.5 s a C5 whose on and off share one tick.
    const std::string folder = freshFolder("midi");
    writeText(folder + "/drum.mid",
              smf(bytes({0x00, 0x90, 69, 100, 96, 0x90, 72, 100, 0, 0x80, 72, 0, 96, 0x80, 69, 0})));
    for (const bool gate : {true, false}) {
        SCOPED_TRACE(gate ? "with a gate" : "without a gate");
        const MidiRender got =
            renderMidi(folder + "/drum.mid", "1.5",
                       gate ? std::vector<std::string>{"--midi-gate", "On/Off"} : std::vector<std::string>{});
        ASSERT_EQ(got.samples.size(), 72000u);
        EXPECT_EQ(got.run.err.find("C5"), std::string::npos) << got.run.err;
        EXPECT_NE(got.run.err.find("1 notes into Pitch"), std::string::npos) << got.run.err;
        EXPECT_NE(got.run.err.find("1 of zero length left out"), std::string::npos) << got.run.err;
        EXPECT_NEAR(measuredHertz(got.samples, 300, 23700, 48000), 440.0, 1.0);
        EXPECT_NEAR(measuredHertz(got.samples, 24300, 47700, 48000), 440.0, 1.0);
        if (gate) {
            expectSilent(got.samples, 48000, got.samples.size());
        } else {
            // Released, the pitch stays on A4: it does not fall back to C5.
            EXPECT_NEAR(measuredHertz(got.samples, 48300, 71700, 48000), 440.0, 1.0);
        }
    }
}

TEST(ModhostMidi, ANoteTheFileNeverEndsIsHeldToTheEnd) {
    // A4 from 0 to 0.5 s, then a C5 struck at 0.5 s that no note off ends
    // (a note off of key 72 on channel 2 is another note's): portSMF gives
    // it a length of 0, as it does a note of no length, but it sounds on.
    const std::string folder = freshFolder("midi");
    writeText(folder + "/open.mid",
              smf(bytes({0x00, 0x90, 69, 100, 96, 0x80, 69, 0, 0, 0x90, 72, 100, 48, 0x81, 72, 0})));
    const MidiRender got = renderMidi(folder + "/open.mid", "1.5", {"--midi-gate", "On/Off"});
    ASSERT_EQ(got.samples.size(), 72000u);
    EXPECT_NE(got.run.err.find("2 notes into Pitch"), std::string::npos) << got.run.err;
    EXPECT_NE(got.run.err.find("1 without an end held to the end"), std::string::npos) << got.run.err;
    EXPECT_EQ(got.run.err.find("zero length"), std::string::npos) << got.run.err;
    EXPECT_NEAR(measuredHertz(got.samples, 300, 23700, 48000), 440.0, 1.0);
    EXPECT_NEAR(measuredHertz(got.samples, 24300, 71700, 48000), 523.25, 1.0);
}

TEST(ModhostMidi, SmpteDivisionTimesTicksInRealSeconds) {
    // C5 from one second to two, in ticks of each SMPTE rate; 30 drop
    // frame (-29) runs at 30000/1001 frames a second, so its 30 frames
    // last 1.001 s.
    const std::string folder = freshFolder("midi");
    struct Case {
        uint16_t division;
        uint32_t ticksPerSecond;  // nominal
        const char* on;
        const char* off;
        const char* music;
    };
    for (const Case& c : {Case{0xE728, 1000, "at sample 48000: Pitch = C5", "at sample 96000: On/Off = Off",
                               "(2000 ms of music)"},  // 25 fps x 40: milliseconds
                          Case{0xE80A, 240, "at sample 48000: Pitch = C5", "at sample 96000: On/Off = Off",
                               "(2000 ms of music)"},  // 24 fps x 10
                          Case{0xE204, 120, "at sample 48000: Pitch = C5", "at sample 96000: On/Off = Off",
                               "(2000 ms of music)"},  // 30 fps x 4
                          Case{0xE350, 2400, "at sample 48048: Pitch = C5", "at sample 96096: On/Off = Off",
                               "(2002 ms of music)"}}) {  // 30 drop frame x 80
        SCOPED_TRACE(c.division);
        writeText(folder + "/smpte.mid",
                  smf(delta(c.ticksPerSecond) + bytes({0x90, 72, 100}) + delta(c.ticksPerSecond) + bytes({0x80, 72, 0}),
                      c.division));
        const MidiRender got = renderMidi(folder + "/smpte.mid", "3", {"--midi-gate", "On/Off"});
        for (const char* line : {c.on, c.off, c.music})
            EXPECT_NE(got.run.err.find(line), std::string::npos) << line << "\n" << got.run.err;
        if (c.division == 0xE728) {
            expectSilent(got.samples, 0, 48000);
            expectSounding(got.samples, 48000, 96000);
            expectSilent(got.samples, 96000, got.samples.size());
        }
    }
    // The tempo map is the music's tempo only: 150 BPM from tick 1000, one
    // second in, where the file's ticks are milliseconds.
    writeText(folder + "/tempo.mid", smf(delta(1000) + bytes({0xff, 0x51, 0x03, 0x06, 0x1a, 0x80}) + delta(1000) +
                                             bytes({0x90, 69, 100}) + delta(500) + bytes({0x80, 69, 0}),
                                         0xE728));
    const std::vector<float> out = renderTempo({"--pin", "quantize=1/4 note", "--midi", folder + "/tempo.mid"}, "2");
    ASSERT_EQ(out.size(), 2000u);
    for (std::size_t i = 0; i < 2000; ++i) ASSERT_EQ(out[i], delayFor(i < 1000 ? 120.0f : 150.0f, 1.0)) << i;
}

TEST(ModhostMidi, TempoMapDrivesBpmAndDefaultsTo120) {
    const std::string folder = freshFolder("midi");
    writeText(folder + "/melody.mid", kMelody);
    const std::vector<float> out = renderTempo({"--pin", "quantize=1/4 note", "--midi", folder + "/melody.mid"}, "2");
    ASSERT_EQ(out.size(), 2000u);
    for (std::size_t i = 0; i < 2000; ++i) ASSERT_EQ(out[i], delayFor(i < 1200 ? 100.0f : 150.0f, 1.0)) << i;

    // No tempo event: the format's 120 BPM, not the reading library's own 100.
    writeText(folder + "/plain.mid", smf(bytes({0x00, 0x90, 69, 100, 0x60, 0x80, 69, 0})));
    const std::vector<float> plain = renderTempo({"--pin", "quantize=1/4 note", "--midi", folder + "/plain.mid"});
    ASSERT_EQ(plain.size(), 1000u);
    EXPECT_EQ(plain.front(), delayFor(120.0f, 1.0));
    EXPECT_EQ(plain.back(), delayFor(120.0f, 1.0));
}

TEST(ModhostMidi, BadFilesAreRefusedWithTheReason) {
    const std::string folder = freshFolder("midi");
    struct Bad {
        std::string bytes;
        const char* message;
    };
    for (const Bad& bad :
         {Bad{"not midi at all", "is no Standard MIDI File"},
          Bad{kMelody.substr(0, 30), "is no readable Standard MIDI File: Midifile reader error: premature EOF"},
          Bad{"", "is no Standard MIDI File"},
          Bad{smf(bytes({0x00, 0x90, 69, 100, 0x60, 0x80, 69, 0}), 0),
              "bad.mid: its header gives a division of 0 ticks per quarter note, which places no event in time"},
          Bad{smf(bytes({0x00, 0x90, 69, 100, 0x60, 0x80, 69, 0}), 0xE700),
              "bad.mid: its header is timed in SMPTE frames with 0 ticks per frame"},
          Bad{smf(bytes({0x00, 0x90, 69, 100, 0x60, 0x80, 69, 0}), 0xE928),
              "bad.mid: its header is timed in SMPTE frames at 23 frames per second, which is none of 24, 25, 29 (30 "
              "drop frame) and 30"}}) {
        SCOPED_TRACE(bad.message);
        writeText(folder + "/bad.mid", bad.bytes);
        const ModhostRun run = runModhost(
            {"render", pluginPath("libwavebank.so"), "-o", folder + "/bad.wav", "--midi", folder + "/bad.mid"});
        EXPECT_EQ(run.exitCode, 2);
        EXPECT_NE(run.err.find(bad.message), std::string::npos) << run.err;
        EXPECT_EQ(run.out, "") << "the reader's own complaints stay off standard output";
    }
    const ModhostRun missing = runModhost(
        {"render", pluginPath("libbeatdelay.so"), "-o", folder + "/bad.wav", "--midi", folder + "/none.mid"});
    EXPECT_EQ(missing.exitCode, 2);
    EXPECT_NE(missing.err.find("none.mid: cannot be opened"), std::string::npos) << missing.err;
}
