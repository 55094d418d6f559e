// modhost play against a private JACK server on the dummy driver: what it
// plays is recorded by a client of the test's own and compared, sample for
// sample, with what modhost render writes for the same pins. Only what is
// stable is asserted: the samples, the frames they change on, the report's
// fields; never a timing.
#include <gtest/gtest.h>
#include <jack/jack.h>
#include <sndfile.h>

#include <bit>
#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <thread>

#include "capture_client.h"
#include "midi_sender.h"
#include "modhost/play/play_status.h"
#include "engine/describe/plugin_description.h"
#include "jack_suite.h"
#include "run_modhost.h"
#include "tempo_master.h"
#include "wait_for.h"

namespace {

constexpr int kRate = JackSuite::kRate;
constexpr int kPeriod = JackSuite::kPeriod;

std::vector<float> readMono(const std::string& path) {
    SF_INFO info{};
    SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
    if (file == nullptr || info.channels != 1) {
        ADD_FAILURE() << path << ": no mono WAV";
        if (file != nullptr) sf_close(file);
        return {};
    }
    std::vector<float> samples(static_cast<std::size_t>(info.frames));
    sf_readf_float(file, samples.data(), info.frames);
    sf_close(file);
    return samples;
}

// `modhost render` of `frames` samples; extra arguments as for render.
std::vector<float> render(const std::string& plugin, int64_t frames, std::vector<std::string> extra) {
    const std::string wav = freshFolder("render") + "/out.wav";
    char seconds[64];
    std::snprintf(seconds, sizeof seconds, "%.17g", static_cast<double>(frames) / kRate);
    std::vector<std::string> arguments = {"render", pluginPath(plugin),   "-o", wav, "--seconds", seconds,
                                          "--rate", std::to_string(kRate)};
    arguments.insert(arguments.end(), extra.begin(), extra.end());
    const ModhostRun run = runModhost(arguments);
    EXPECT_EQ(run.exitCode, 0) << run.err;
    return readMono(wav);
}

// "--at" for a change on play's own frame `frame`.
std::string at(int64_t frame, const std::string& setting) {
    char seconds[64];
    std::snprintf(seconds, sizeof seconds, "%.17g", static_cast<double>(frame) / kRate);
    return std::string(seconds) + ":" + setting;
}

std::string level(float value) {
    char text[64];
    std::snprintf(text, sizeof text, "%.9g", static_cast<double>(value));
    return text;
}

// One play run, recorded.
struct Played {
    ModhostRun run;
    nlohmann::json report;
    int64_t connectedAt = 0;  // JACK frame time once the recording was patched in
    int64_t firstFrame = 0;   // JACK frame time of play's own frame 0
    int64_t frames = 0;       // frames play ran
    bool blockSizeChanges = false;
};

class PlayTest : public JackSuite {
protected:
    // Plays `plugin` with `options` for `seconds`, records output port
    // `port` from the start, and calls `during` once 0.2 s are recorded.
    Played play(CaptureClient& capture, const std::string& plugin, const std::string& port, double seconds,
                std::vector<std::string> options, const std::function<void()>& during = {}) {
        Played played;
        std::vector<std::string> arguments = {"play",      pluginPath(plugin),      "--client", "played",
                                              "--seconds", std::to_string(seconds), "--json"};
        arguments.insert(arguments.end(), options.begin(), options.end());
        ModhostProcess run(arguments);
        EXPECT_TRUE(run.started());
        const std::string source = "played:" + port;
        EXPECT_TRUE(
            waitFor([&] { return jack_port_by_name(capture.get(), source.c_str()) != nullptr || !run.alive(); }));
        // The port shows before its client is active, and only an active
        // client's port can be connected.
        EXPECT_TRUE(waitFor([&] { return capture.connectFrom(source, 0) || !run.alive(); })) << source;
        played.connectedAt = jack_frame_time(capture.get());
        const uint64_t recorded = capture.frames();
        EXPECT_TRUE(waitFor([&] { return capture.frames() >= recorded + kRate / 5 || !run.alive(); }));
        if (during) during();
        played.run = run.wait(60.0);
        capture.stop();
        EXPECT_EQ(played.run.exitCode, 0) << played.run.err;
        played.report = nlohmann::json::parse(played.run.out, nullptr, false);
        EXPECT_FALSE(played.report.is_discarded()) << played.run.out;
        if (played.report.is_discarded()) return played;
        played.firstFrame = played.report.value("first_frame", int64_t{-1});
        played.frames = played.report.value("frames", int64_t{0});
        return played;
    }

    // Every period of the server reached play: no frame lost between the
    // two clocks that the comparisons line up.
    static void expectEveryPeriod(const Played& played) {
        EXPECT_EQ(played.report.value("cycles", int64_t{0}) * kPeriod, played.frames);
    }

    // The recorded samples of each whole period inside play's run (after
    // the patch settled), handed to `check` with play's own frame number.
    // Returns the number of frames checked.
    static int64_t forEachPeriod(const CaptureClient& capture, const Played& played,
                                 const std::function<void(int64_t, const float*, uint32_t, double)>& check) {
        int64_t checked = 0;
        // The server's frame time jumps where the block size changes;
        // every client's own count of frames goes on without the gap.
        int64_t skipped = 0;
        const auto& periods = capture.periods();
        for (std::size_t i = 0; i < periods.size(); ++i) {
            const auto& period = periods[i];
            if (i > 0) {
                const int64_t gap = static_cast<int64_t>(period.frameTime) -
                                    (static_cast<int64_t>(periods[i - 1].frameTime) + periods[i - 1].frames);
                if (played.blockSizeChanges) {
                    skipped += gap;
                } else {
                    EXPECT_EQ(gap, 0) << "at frame time " << period.frameTime;
                }
            }
            const int64_t playFrame = static_cast<int64_t>(period.frameTime) - skipped - played.firstFrame;
            if (static_cast<int64_t>(period.frameTime) < played.connectedAt + 4 * kPeriod) continue;
            if (playFrame + period.frames > played.frames - 4 * kPeriod) continue;
            check(playFrame, capture.samples(0).data() + period.offset, period.frames, period.tempo);
            checked += period.frames;
        }
        return checked;
    }

    // Counts samples that differ from `expected` bit for bit.
    static void expectSameAs(const CaptureClient& capture, const Played& played, const std::vector<float>& expected,
                             int64_t minimumFrames) {
        int64_t differing = 0, firstDiffering = -1;
        const int64_t checked =
            forEachPeriod(capture, played, [&](int64_t frame, const float* got, uint32_t n, double) {
                for (uint32_t f = 0; f < n; ++f) {
                    const auto at = static_cast<std::size_t>(frame + f);
                    if (at < expected.size() &&
                        std::bit_cast<uint32_t>(got[f]) == std::bit_cast<uint32_t>(expected[at]))
                        continue;
                    if (firstDiffering < 0) firstDiffering = frame + f;
                    ++differing;
                }
            });
        ::testing::Test::RecordProperty("compared_frames", std::to_string(checked));
        ::testing::Test::RecordProperty("differing_frames", std::to_string(differing));
        EXPECT_GE(checked, minimumFrames);
        EXPECT_EQ(differing, 0) << "of " << checked << " frames; the first on play's frame " << firstDiffering;
    }
};

TEST_F(PlayTest, PlaysBitForBitWhatRenderWrites) {
    CaptureClient capture("capture", 1, 8.0);
    ASSERT_TRUE(capture.ok());
    const Played played = play(capture, "libwavebank.so", "Output", 2.0,
                               {"--pin", "Pitch=0.45", "--pin", "Wave=3", "--pin", "Detune=0.3"});
    ASSERT_GE(played.firstFrame, 0);
    expectEveryPeriod(played);
    const std::vector<float> expected =
        render("libwavebank.so", played.frames,
               {"--block", "256", "--pin", "Pitch=0.45", "--pin", "Wave=3", "--pin", "Detune=0.3"});
    expectSameAs(capture, played, expected, kRate);
}

TEST_F(PlayTest, MidiNotesAndControllersLandOnTheirFrame) {
    CaptureClient capture("capture", 1, 8.0);
    MidiSender sender("keys");
    ASSERT_TRUE(capture.ok() && sender.ok());
    const PluginDescription oscillator = describePlugin(pluginPath("libwavebank.so"));
    const PinInfo& wave = oscillator.pins[*oscillator.findPin("Wave")];
    ASSERT_GT(wave.list.choices.size(), 2u);
    // Controller value 8 of 0..127 spread over the choices.
    const std::size_t chosen = 8 * wave.list.choices.size() / 128;

    std::vector<TimedMidi> messages;
    uint32_t base = 0;
    const Played played = play(capture, "libwavebank.so", "Output", 2.5, {"--midi", "--cc", "1=Wave"}, [&] {
        ASSERT_TRUE(sender.connectTo("played:midi_in"));
        // Well ahead of the current period, at odd frames inside periods.
        base = static_cast<uint32_t>(capture.periods().back().frameTime) + kRate / 10;
        messages = {
            {base + 37, {0x90, 81, 100}},         // an octave up
            {base + 4800 + 5, {0x80, 81, 0}},     // released: the pitch stays
            {base + 7200 + 9, {0x90, 100, 90}},   // struck and released on one frame:
            {base + 7200 + 9, {0x80, 100, 0}},    // no length, the pitch stays on 81
            {base + 9600 + 11, {0x91, 57, 90}},   // an octave below 69, another channel
            {base + 14400 + 63, {0x90, 64, 90}},  // 57 still held, 64 sounds
            {base + 19200 + 1, {0x90, 72, 90}},   // 72 sounds
            {base + 24000 + 40, {0x90, 72, 0}},   // released (velocity 0): back to 64
            {base + 28800 + 20, {0xB0, 1, 8}},    // Wave
        };
        sender.send(messages);
        waitFor([&] { return sender.sent() == messages.size(); });
    });
    ASSERT_EQ(sender.sent(), messages.size());
    ASSERT_GE(played.firstFrame, 0);
    expectEveryPeriod(played);
    EXPECT_EQ(played.report.value("midi_events", 0), static_cast<int>(messages.size()));

    auto local = [&](std::size_t m) { return static_cast<int64_t>(messages[m].frameTime) - played.firstFrame; };
    auto pitch = [](int note) { return static_cast<float>(0.5 + (note - 69) / 120.0); };
    // Blocks of one sample: every change of the render lands on its sample.
    const std::vector<float> expected =
        render("libwavebank.so", played.frames,
               {"--block", "1", "--at", at(local(0), "Pitch=" + level(pitch(81))), "--at",
                at(local(4), "Pitch=" + level(pitch(57))), "--at", at(local(5), "Pitch=" + level(pitch(64))), "--at",
                at(local(6), "Pitch=" + level(pitch(72))), "--at", at(local(7), "Pitch=" + level(pitch(64))), "--at",
                at(local(8), "Wave=" + std::to_string(wave.list.choices[chosen].value))});
    expectSameAs(capture, played, expected, kRate);

    // And the change is really there: before a note's frame the recording
    // differs from the render of the note one frame early.
    const std::vector<float> early = render("libwavebank.so", played.frames,
                                            {"--block", "1", "--at", at(local(0) - 1, "Pitch=" + level(pitch(81)))});
    bool differs = false;
    forEachPeriod(capture, played, [&](int64_t frame, const float* got, uint32_t n, double) {
        for (uint32_t f = 0; f < n; ++f)
            if (frame + f >= local(0) - 1 && frame + f < local(1) &&
                got[f] != early[static_cast<std::size_t>(frame + f)])
                differs = true;
    });
    EXPECT_TRUE(differs);
}

TEST_F(PlayTest, MidiGateIsClosedBeforeTheFirstNoteAndAfterTheLast) {
    CaptureClient capture("capture", 1, 8.0);
    MidiSender sender("keys");
    ASSERT_TRUE(capture.ok() && sender.ok());
    std::vector<TimedMidi> messages;
    const Played played = play(capture, "libwavebank.so", "Output", 2.0, {"--midi", "--midi-gate", "On/Off"}, [&] {
        ASSERT_TRUE(sender.connectTo("played:midi_in"));
        const auto base = static_cast<uint32_t>(capture.periods().back().frameTime) + kRate / 10;
        messages = {
            {base + 37, {0x90, 81, 100}},        {base + 4800 + 5, {0x90, 76, 100}},  // over it: the gate stays open
            {base + 9600 + 11, {0x80, 81, 0}},                                        // 76 still held
            {base + 14400 + 63, {0x80, 76, 0}},                                       // none held: closed
            {base + 19200 + 7, {0x90, 90, 100}},  // struck and released on one frame:
            {base + 19200 + 7, {0x80, 90, 0}},    // no length, no sound, the pitch stays
        };
        sender.send(messages);
        waitFor([&] { return sender.sent() == messages.size(); });
    });
    ASSERT_EQ(sender.sent(), messages.size());
    ASSERT_GE(played.firstFrame, 0);
    expectEveryPeriod(played);

    auto local = [&](std::size_t m) { return static_cast<int64_t>(messages[m].frameTime) - played.firstFrame; };
    auto pitch = [](int note) { return static_cast<float>(0.5 + (note - 69) / 120.0); };
    const std::vector<float> expected =
        render("libwavebank.so", played.frames,
               {"--block", "1", "--pin", "On/Off=Off", "--at", at(local(0), "Pitch=" + level(pitch(81))), "--at",
                at(local(0), "On/Off=On"), "--at", at(local(1), "Pitch=" + level(pitch(76))), "--at",
                at(local(3), "On/Off=Off")});
    expectSameAs(capture, played, expected, kRate);
    // Silent up to the first note and after the last; sounding between.
    int64_t before = 0, silentBefore = 0, between = 0, soundingBetween = 0, after = 0, silentAfter = 0;
    forEachPeriod(capture, played, [&](int64_t frame, const float* got, uint32_t n, double) {
        for (uint32_t f = 0; f < n; ++f) {
            const int64_t at = frame + f;
            if (at < local(0)) {
                ++before;
                silentBefore += got[f] == 0.0f ? 1 : 0;
            } else if (at < local(3)) {
                ++between;
                soundingBetween += got[f] != 0.0f ? 1 : 0;
            } else {
                ++after;
                silentAfter += got[f] == 0.0f ? 1 : 0;
            }
        }
    });
    EXPECT_GT(before, kRate / 20);
    EXPECT_EQ(silentBefore, before) << "the gate starts closed";
    EXPECT_GT(soundingBetween, between * 9 / 10);
    EXPECT_GT(after, kRate / 2);
    EXPECT_EQ(silentAfter, after);
}

TEST_F(PlayTest, TransportTempoReachesTheTempoModuleOnItsPeriod) {
    CaptureClient capture("capture", 1, 8.0);
    TempoMaster master("timeline", 120.0);
    ASSERT_TRUE(capture.ok() && master.ok());
    const Played played = play(capture, "libbeatdelay.so", "delay time", 2.0, {"--transport"}, [&] {
        const uint64_t at = capture.frames();
        master.setTempo(90.0);
        waitFor([&] { return capture.frames() >= at + kRate / 4; });
        master.setTempo(150.0);
    });
    ASSERT_GE(played.firstFrame, 0);
    expectEveryPeriod(played);
    std::map<double, float> delayOf;
    for (double tempo : {120.0, 90.0, 150.0})
        delayOf[tempo] = render("libbeatdelay.so", 64, {"--pin", "BPM=" + std::to_string(tempo)}).at(0);
    std::map<double, int> periodsAt;
    int wrong = 0;
    const int64_t checked = forEachPeriod(capture, played, [&](int64_t, const float* got, uint32_t n, double tempo) {
        ++periodsAt[tempo];
        ASSERT_TRUE(delayOf.count(tempo)) << "tempo " << tempo;
        for (uint32_t f = 0; f < n; ++f) wrong += got[f] == delayOf[tempo] ? 0 : 1;
    });
    ::testing::Test::RecordProperty("compared_frames", std::to_string(checked));
    ::testing::Test::RecordProperty("periods_at_120_90_150", std::to_string(periodsAt[120.0]) + " " +
                                                                 std::to_string(periodsAt[90.0]) + " " +
                                                                 std::to_string(periodsAt[150.0]));
    EXPECT_GE(checked, kRate);
    EXPECT_EQ(wrong, 0) << "samples whose delay time is not that of their period's tempo";
    EXPECT_GT(periodsAt[90.0], 0);
    EXPECT_GT(periodsAt[150.0], 0);
}

TEST_F(PlayTest, ManyInstancesAtSixtyFourFramesReportLoadAndMatchTheRender) {
    CaptureClient capture("capture", 1, 8.0);
    ASSERT_TRUE(capture.ok());
    const Played played = play(capture, "libwavebank.so", "Output", 1.5,
                               {"--instances", "8", "--pin", "Unison=On", "--pin", "Pitch=0.55"});
    ASSERT_GE(played.firstFrame, 0);
    expectEveryPeriod(played);
    const auto& report = played.report;
    EXPECT_EQ(report.value("instances", 0), 8);
    EXPECT_EQ(report.value("period", 0), kPeriod);
    EXPECT_EQ(report.value("stopped_by", ""), "seconds");
    ASSERT_TRUE(report.contains("dsp_load_mean") && report["dsp_load_mean"].is_number());
    ASSERT_TRUE(report.contains("dsp_load_max") && report["dsp_load_max"].is_number());
    ASSERT_TRUE(report.contains("xruns") && report["xruns"].is_number_unsigned());
    EXPECT_GT(report.value("plugin_ns_per_sample", 0.0), 0.0);
    // The period told apart: the plug-in's calls, modhost's engine, JACK.
    ASSERT_TRUE(report.contains("period_us") && report["period_us"].is_object()) << report.dump();
    const nlohmann::json& period = report["period_us"];
    EXPECT_NEAR(period.value("length", 0.0), 1e6 * kPeriod / kRate, 1e-6);
    EXPECT_GT(period.value("plugin", 0.0), 0.0);
    EXPECT_GT(period.value("engine", 0.0), 0.0);
    EXPECT_GE(period.value("plugin_worst", 0.0), period.value("plugin", 0.0));
    EXPECT_GE(period.value("callback_worst", 0.0), period.value("plugin_worst", 0.0));
    EXPECT_GE(period.value("jack", -1.0), 0.0);
    // Per sample and instance, the same time as per period.
    EXPECT_NEAR(report.value("plugin_ns_per_sample", 0.0) * kPeriod * 8 / 1e3, period.value("plugin", 0.0),
                1e-6 * period.value("plugin", 0.0));
    EXPECT_NEAR(report.value("engine_ns_per_sample", 0.0) * kPeriod / 1e3, period.value("engine", 0.0),
                1e-6 * period.value("engine", 0.0));
    EXPECT_GT(report.value("clock_read_ns", 0.0), 0.0);
    const std::vector<float> expected =
        render("libwavebank.so", played.frames, {"--pin", "Unison=On", "--pin", "Pitch=0.55"});
    expectSameAs(capture, played, expected, kRate / 2);
}

TEST_F(PlayTest, FollowsANewBlockSize) {
    CaptureClient capture("capture", 1, 8.0);
    ASSERT_TRUE(capture.ok());
    Played played = play(capture, "libwavebank.so", "Output", 1.5, {"--pin", "Wave=2"},
                         [&] { EXPECT_EQ(jack_set_buffer_size(capture.get(), 256), 0); });
    played.blockSizeChanges = true;
    jack_set_buffer_size(capture.get(), kPeriod);  // as the other cases expect it
    ASSERT_GE(played.firstFrame, 0);
    EXPECT_EQ(played.report.value("period", 0), 256);
    bool sawLongPeriods = false;
    for (const auto& period : capture.periods()) sawLongPeriods = sawLongPeriods || period.frames == 256;
    EXPECT_TRUE(sawLongPeriods);
    // The oscillator's sound does not depend on the block size.
    expectSameAs(capture, played, render("libwavebank.so", played.frames, {"--pin", "Wave=2"}), kRate / 2);
}

// A stream input port: a connected signal holds the pin (the dummy
// driver's capture port carries silence, so Pitch 0), and once it is gone
// the pin has its --pin value again, each from the start of a period.
TEST_F(PlayTest, AConnectedInputPortDrivesItsStreamPin) {
    CaptureClient capture("capture", 1, 8.0);
    ASSERT_TRUE(capture.ok());
    const Played played = play(capture, "libwavebank.so", "Output", 2.0, {"--pin", "Pitch=0.45"}, [&] {
        EXPECT_EQ(jack_connect(capture.get(), "system:capture_1", "played:Pitch"), 0);
        const uint64_t at = capture.frames();
        waitFor([&] { return capture.frames() >= at + kRate / 4; });
        EXPECT_EQ(jack_disconnect(capture.get(), "system:capture_1", "played:Pitch"), 0);
    });
    ASSERT_GE(played.firstFrame, 0);
    expectEveryPeriod(played);

    // The periods where the signal took over and where it left, found as
    // the first frames that differ from the render without them.
    auto firstDifference = [&](const std::vector<float>& expected, int64_t after) {
        int64_t found = -1;
        forEachPeriod(capture, played, [&](int64_t frame, const float* got, uint32_t n, double) {
            for (uint32_t f = 0; f < n && found < 0; ++f)
                if (frame + f > after && got[f] != expected[static_cast<std::size_t>(frame + f)]) found = frame + f;
        });
        return found;
    };
    const std::vector<std::string> block = {"--block", std::to_string(kPeriod), "--pin", "Pitch=0.45"};
    const int64_t patched = firstDifference(render("libwavebank.so", played.frames, block), -1) / kPeriod * kPeriod;
    ASSERT_GT(patched, 0);
    auto withPatch = block;
    withPatch.insert(withPatch.end(), {"--at", at(patched, "Pitch=0")});
    const int64_t unpatched =
        firstDifference(render("libwavebank.so", played.frames, withPatch), patched) / kPeriod * kPeriod;
    ASSERT_GT(unpatched, patched);
    withPatch.insert(withPatch.end(), {"--at", at(unpatched, "Pitch=0.45")});
    expectSameAs(capture, played, render("libwavebank.so", played.frames, withPatch), kRate);
}

TEST_F(PlayTest, StopsCleanlyOnSigterm) {
    ModhostProcess run(
        {"play", pluginPath("libwavebank.so"), "--client", "stopped", "--instances", "3", "--connect", "--json"});
    jack_client_t* watcher = jack_client_open("watcher", JackNoStartServer, nullptr);
    ASSERT_NE(watcher, nullptr);
    EXPECT_TRUE(waitFor([&] { return jack_port_by_name(watcher, "stopped:Output") != nullptr || !run.alive(); }));
    // --connect: the output goes to the first hardware playback port.
    EXPECT_TRUE(waitFor([&] {
        jack_port_t* output = jack_port_by_name(watcher, "stopped:Output");
        return output != nullptr && jack_port_connected_to(output, "system:playback_1");
    }));
    run.terminate();
    const ModhostRun done = run.wait(20.0);
    EXPECT_EQ(done.exitCode, 0) << done.err;
    const auto report = nlohmann::json::parse(done.out, nullptr, false);
    ASSERT_FALSE(report.is_discarded()) << done.out;
    EXPECT_EQ(report.value("stopped_by", ""), "signal");
    // Its ports went with it.
    EXPECT_TRUE(waitFor([&] { return jack_port_by_name(watcher, "stopped:Output") == nullptr; }, 5.0));
    jack_client_close(watcher);
}

// The end-of-run text tells where a period's time went, from counters of
// a known run: 100 periods of 64 frames at 48 kHz (1333.3 us each), the
// plug-in's calls 120 us in all, the callback 300 us, JACK's load 10 %.
TEST(PlayReportText, TellsThePluginsTimeApartFromTheEnginesAndJacks) {
    PlayReport report;
    report.library = "lib.so";
    report.generation = "newer";
    report.client = "modhost";
    report.instances = 2;
    report.sampleRate = 48000.0f;
    report.period = 64;
    report.counters.cycles = 100;
    report.counters.frames = 6400;
    report.counters.pluginNanoseconds = 120000;
    report.counters.callbackNanoseconds = 300000;
    report.counters.pluginWorstNanoseconds = 5000;
    report.counters.callbackWorstNanoseconds = 9000;
    report.dspLoadMean = 10.0;
    report.clockReadNanoseconds = 21.5;
    const std::string text = summaryText(report);
    for (const char* line : {
             "time of a period (64 frames, 1333.3 us), mean:",
             // 1.2 us a period: 1200 ns over 64 samples and 2 instances.
             "  plug-in's calls       1.20 us        9.4 ns per sample  (worst period 5.00 us;",
             // 3.0 - 1.2 us, over 64 samples.
             "  modhost's engine      1.80 us       28.1 ns per sample  (the callback without the plug-in's calls, "
             "worst callback 9.00 us)",
             // 133.33 us of load, less the 3.0 us callback.
             "  JACK                130.33 us     2036.5 ns per sample",
             "21.5 ns a read",
         })
        EXPECT_NE(text.find(line), std::string::npos) << line << "\n" << text;
    const nlohmann::json json = reportJson(report);
    EXPECT_NEAR(json["period_us"]["engine"].get<double>(), 1.8, 1e-9);
    EXPECT_NEAR(json["period_us"]["jack"].get<double>(), 130.0 + 1.0 / 3.0, 1e-9);
    EXPECT_NEAR(json["engine_ns_per_sample"].get<double>(), 1800.0 / 64.0, 1e-9);
}

// Without a server, and with command lines that cannot run: each its own
// exit code and a message that says what to do.
TEST(PlayCommandLine, RefusesWhatCannotRun) {
    setenv("JACK_DEFAULT_SERVER", ("pinworks-none-" + std::to_string(getpid())).c_str(), 1);
    struct Case {
        std::vector<std::string> arguments;
        int exitCode;
        std::string message;
    };
    const std::string oscillator = pluginPath("libwavebank.so"), tempo = pluginPath("libbeatdelay.so");
    const std::vector<Case> cases = {
        {{"play", oscillator, "--seconds", "1"}, 8, "jackd -d dummy"},
        {{"play", oscillator, "--pin", "Pitch=ramp:0:1"}, 2, "ramp"},
        {{"play", oscillator, "--pin", "Nothing=1"}, 2, "no input pin \"Nothing\""},
        {{"play", oscillator, "--cc", "1=Wave"}, 2, "--midi"},
        {{"play", oscillator, "--midi", "--cc", "128=Wave"}, 2, "--cc: 128 is out of range (0 to 127)"},
        {{"play", oscillator, "--midi", "--cc", "7=Output"}, 2, "no input pin"},
        {{"play", oscillator, "--midi-gate", "On/Off"}, 2, "give --midi as well"},
        {{"play", oscillator, "--midi", "--midi-gate", "Pitch"}, 2, "--midi-gate Pitch: a stream pin"},
        {{"play", oscillator, "--midi", "--midi-gate", "On/Off", "--pin", "On/Off=On"}, 2, "is the MIDI gate"},
        {{"play", oscillator, "--midi", "--midi-gate", "On/Off", "--cc", "1=On/Off"}, 2, "is the MIDI gate"},
        {{"play", oscillator, "--transport"}, 2, "BPM"},
        {{"play", tempo, "--instances", "0"}, 2, "instances"},
        {{"play", "/nonexistent/plugin.so"}, 3, "/nonexistent/plugin.so"},
    };
    for (const Case& c : cases) {
        const ModhostRun run = runModhost(c.arguments);
        EXPECT_EQ(run.exitCode, c.exitCode) << c.arguments.back() << ": " << run.err;
        EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
    }
}

}  // namespace
