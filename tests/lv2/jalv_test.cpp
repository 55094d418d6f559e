// The bundles in jalv, the console LV2 host of Debian's jalv package, on a
// JACK server of the test's own (dummy driver): what jalv plays is recorded
// by a client of the test's own and compared, bit for bit, with what
// `modhost render --midi` writes for the same notes at the same frames
// (the newer generation), or for the tempo each period carried (the older
// generation, through the transport).
#include <gtest/gtest.h>
#include <jack/jack.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <bit>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <map>
#include <thread>

#include "capture_client.h"
#include "midi_sender.h"
#include "jack_suite.h"
#include "run_modhost.h"
#include "tempo_master.h"
#include "wait_for.h"
#include "wav_io.h"

namespace {

constexpr int kRate = JackSuite::kRate;
constexpr int kPeriod = JackSuite::kPeriod;

// jalv with its console on a pipe the test holds open: jalv runs until the
// pipe closes (end of input quits it) or it is killed.
class JalvRun {
public:
    JalvRun(const std::string& uri, const std::string& client) {
        int fds[2];
        if (pipe(fds) != 0) return;
        pid_ = fork();
        if (pid_ == 0) {
            prctl(PR_SET_PDEATHSIG, SIGKILL);
            dup2(fds[0], 0);
            close(fds[1]);
            setenv("LV2_PATH", LV2_BUNDLE_DIR, 1);
            execl(JALV_PROGRAM, "jalv", "-x", "-n", client.c_str(), uri.c_str(), static_cast<char*>(nullptr));
            _exit(127);
        }
        close(fds[0]);
        input_ = fds[1];
    }
    ~JalvRun() {
        if (input_ >= 0) close(input_);
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            int status = 0;
            for (int i = 0; i < 300 && waitpid(pid_, &status, WNOHANG) == 0; ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            kill(pid_, SIGKILL);
            waitpid(pid_, &status, 0);
        }
    }
    JalvRun(const JalvRun&) = delete;
    JalvRun& operator=(const JalvRun&) = delete;
    bool started() const { return pid_ > 0; }

private:
    pid_t pid_ = -1;
    int input_ = -1;
};

class JalvTest : public JackSuite {
protected:
    // Waits for jalv's port and records it from then on.
    static void patch(CaptureClient& capture, const std::string& source) {
        ASSERT_TRUE(waitFor([&] { return jack_port_by_name(capture.get(), source.c_str()) != nullptr; })) << source;
        ASSERT_TRUE(waitFor([&] { return capture.connectFrom(source, 0); })) << source;
        const uint64_t recorded = capture.frames();
        ASSERT_TRUE(waitFor([&] { return capture.frames() >= recorded + kRate / 10; }));
    }
};

// The recording as one signal by JACK frame time.
std::map<uint32_t, float> byFrameTime(const CaptureClient& capture) {
    std::map<uint32_t, float> samples;
    for (const auto& period : capture.periods())
        for (uint32_t f = 0; f < period.frames; ++f)
            samples[period.frameTime + f] = capture.samples(0)[period.offset + f];
    return samples;
}

}  // namespace

// Notes from a JACK MIDI client of ours into the oscillator's MIDI port.
// The gate is closed until the first note, so what jalv plays from then on
// does not depend on the frame jalv started on: the render plays the same
// notes at the same distances from its own first note.
TEST_F(JalvTest, OscillatorPlaysTheNotesAsRenderDoes) {
    CaptureClient capture("capture", 1, 6.0);
    MidiSender sender("keys");
    ASSERT_TRUE(capture.ok() && sender.ok());
    JalvRun jalv("https://www.pinworks.example/lv2/wavebank", "jalvosc");
    ASSERT_TRUE(jalv.started());
    patch(capture, "jalvosc:Output");
    ASSERT_TRUE(waitFor([&] { return sender.connectTo("jalvosc:midi_in"); }));

    const uint32_t base = capture.periods().back().frameTime + kRate / 10;
    // Odd frames inside periods; legato, a release back to a held note, a
    // repeat, the gate closing and opening again. A note is its channel and
    // key: the release of key 67 on channel 1 leaves channel 2's 67 held
    // until its own release (every note of the file ends: render leaves a
    // note without an end out).
    const std::vector<std::pair<uint32_t, std::array<uint8_t, 3>>> notes{
        {37, {0x90, 60, 100}},   {4805, {0x90, 64, 100}},  {9611, {0x80, 64, 0}},  {14463, {0x80, 60, 0}},
        {19201, {0x90, 72, 90}}, {24040, {0x91, 67, 90}},  {28820, {0x80, 72, 0}}, {33600, {0x90, 67, 0}},
        {38413, {0x90, 81, 80}}, {43229, {0x90, 45, 100}}, {48000, {0x80, 81, 0}}, {52810, {0x80, 45, 0}},
        {56000, {0x81, 67, 0}}};
    std::vector<TimedMidi> messages;
    for (const auto& [frame, bytes] : notes) messages.push_back({base + frame, bytes});
    sender.send(messages);
    ASSERT_TRUE(waitFor([&] { return sender.sent() == messages.size(); }));
    const uint64_t at = capture.frames();
    ASSERT_TRUE(waitFor([&] { return capture.frames() >= at + kRate / 5; }));
    capture.stop();

    // The render: the same notes, 1000 frames after its start, in a file
    // at 120 BPM and 24000 ticks a quarter note: one tick is one frame.
    const std::string folder = freshFolder("jalv-notes");
    {
        std::vector<uint8_t> track{0x00, 0xFF, 0x51, 0x03, 0x07, 0xA1, 0x20};
        uint32_t last = 0;
        for (const auto& [frame, bytes] : notes) {
            uint32_t delta = (1000 + frame) - last;
            last = 1000 + frame;
            uint8_t varlen[5];
            int n = 0;
            varlen[n++] = delta & 0x7F;
            while ((delta >>= 7) != 0) varlen[n++] = 0x80 | (delta & 0x7F);
            while (n > 0) track.push_back(varlen[--n]);
            track.insert(track.end(), bytes.begin(), bytes.end());
        }
        track.insert(track.end(), {0x00, 0xFF, 0x2F, 0x00});
        FILE* out = std::fopen((folder + "/notes.mid").c_str(), "wb");
        ASSERT_NE(out, nullptr);
        const uint8_t header[] = {'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 0, 0, 1, 0x5D, 0xC0};  // 24000 a quarter
        std::fwrite(header, 1, sizeof header, out);
        const auto size = static_cast<uint32_t>(track.size());
        const uint8_t trackHeader[] = {
            'M', 'T', 'r', 'k', uint8_t(size >> 24), uint8_t(size >> 16), uint8_t(size >> 8), uint8_t(size)};
        std::fwrite(trackHeader, 1, sizeof trackHeader, out);
        std::fwrite(track.data(), 1, track.size(), out);
        std::fclose(out);
    }
    const ModhostRun run = runModhost({"render", pluginPath("libwavebank.so"), "-o", folder + "/r.wav", "--seconds",
                                       "1.3", "--rate", std::to_string(kRate), "--block", std::to_string(kPeriod),
                                       "--midi", folder + "/notes.mid", "--midi-gate", "On/Off", "--exact"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const std::vector<float> expected = readWav(folder + "/r.wav").samples;

    const std::map<uint32_t, float> played = byFrameTime(capture);
    int64_t compared = 0, differing = 0, firstDiffering = -1;
    // From 1000 frames before the first note (silence) to 0.1 s after the
    // last release.
    for (int64_t f = 0; f < 1000 + 52810 + kRate / 10; ++f) {
        const auto got = played.find(static_cast<uint32_t>(static_cast<int64_t>(base) - 1000 + f));
        if (got == played.end() || static_cast<std::size_t>(f) >= expected.size()) continue;
        ++compared;
        if (std::bit_cast<uint32_t>(got->second) == std::bit_cast<uint32_t>(expected[static_cast<std::size_t>(f)]))
            continue;
        if (firstDiffering < 0) firstDiffering = f;
        ++differing;
    }
    ::testing::Test::RecordProperty("compared_frames", std::to_string(compared));
    ::testing::Test::RecordProperty("differing_frames", std::to_string(differing));
    std::printf("jalv oscillator: %lld frames compared, %lld differ\n", static_cast<long long>(compared),
                static_cast<long long>(differing));
    EXPECT_GE(compared, 1000 + 52810 + kRate / 10 - 2 * kPeriod);
    EXPECT_EQ(differing, 0) << "of " << compared << " frames; the first on render's frame " << firstDiffering;
}

// The transport's tempo through jalv's time:Position into the tempo module:
// every period's delay time is the one render gives for that tempo.
TEST_F(JalvTest, TempoModuleFollowsTheTransport) {
    CaptureClient capture("capture", 1, 6.0);
    TempoMaster master("timeline", 120.0);
    ASSERT_TRUE(capture.ok() && master.ok());
    JalvRun jalv("https://www.pinworks.example/lv2/beatdelay", "jalvtempo");
    ASSERT_TRUE(jalv.started());
    patch(capture, "jalvtempo:delay_time");
    const std::size_t patched = capture.periods().size();
    uint64_t at = capture.frames();
    master.setTempo(90.0);
    ASSERT_TRUE(waitFor([&] { return capture.frames() >= at + kRate / 4; }));
    master.setTempo(150.0);
    at = capture.frames();
    ASSERT_TRUE(waitFor([&] { return capture.frames() >= at + kRate / 4; }));
    capture.stop();

    std::map<double, float> delayOf;
    for (double tempo : {120.0, 90.0, 150.0}) {
        const std::string wav = freshFolder("jalv-tempo") + "/r.wav";
        const ModhostRun run = runModhost({"render", pluginPath("libbeatdelay.so"), "-o", wav, "--seconds", "0.01",
                                           "--pin", "BPM=" + std::to_string(tempo)});
        ASSERT_EQ(run.exitCode, 0) << run.err;
        delayOf[tempo] = readWav(wav).samples.at(0);
    }
    std::map<double, int> periodsAt;
    int64_t compared = 0, differing = 0;
    const auto& periods = capture.periods();
    // From the patch on: the recording started before jalv.
    for (std::size_t i = patched; i + 1 < periods.size(); ++i) {
        // A period whose tempo changed is left out, whichever period jalv
        // passes the new position on in.
        const double tempo = periods[i - 1].tempo;
        if (delayOf.count(tempo) == 0 || periods[i].tempo != tempo) continue;
        ++periodsAt[tempo];
        for (uint32_t f = 0; f < periods[i].frames; ++f) {
            ++compared;
            const float got = capture.samples(0)[periods[i].offset + f];
            if (got != delayOf[tempo] && differing++ == 0)
                ADD_FAILURE() << "period " << i << " at tempo " << tempo << ", frame " << f << ": " << got
                              << " instead of " << delayOf[tempo];
        }
    }
    ::testing::Test::RecordProperty("compared_frames", std::to_string(compared));
    ::testing::Test::RecordProperty("differing_frames", std::to_string(differing));
    std::printf("jalv tempo module: %lld frames compared, %lld differ\n", static_cast<long long>(compared),
                static_cast<long long>(differing));
    EXPECT_GE(compared, kRate / 4);
    EXPECT_EQ(differing, 0);
    EXPECT_GT(periodsAt[90.0], 0);
    EXPECT_GT(periodsAt[150.0], 0);
}
