// OscillatorModule through the real plug-in and the binary interface: texts,
// pins, open, status changes and sleep, tuning and rendering as a host sees
// them.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>
#include <limits>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "module_setup.h"
#include "signal_checks.h"

namespace {

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

std::vector<std::string> linesOf(const std::string& text) {
    std::vector<std::string> lines;
    std::string::size_type from = 0;
    for (;;) {
        const auto at = text.find('\n', from);
        lines.push_back(text.substr(from, at == std::string::npos ? std::string::npos : at - from));
        if (at == std::string::npos) return lines;
        from = at + 1;
    }
}

// ---- Texts and pins ----

TEST(OscillatorTexts, NameIdentifierAndTheFifteenLineAboutText) {
    ModuleHost host(wavebankLibrary());
    ASSERT_EQ(host.propertiesResult(), 1);
    const ModuleProperties& p = host.properties();
    EXPECT_STREQ(p.name, "Kestrin Vorstel SE");
    EXPECT_EQ(p.identifier, p.name);
    const std::vector<std::string> lines = linesOf(p.about);
    ASSERT_EQ(lines.size(), 15u);
    const char* expected[15] = {"Kestrin Vorstel SE v0.9",
                                nullptr,
                                nullptr,
                                nullptr,
                                "",
                                "Pitch - 1 Volt per Octave",
                                "Wave - 32 Waveforms",
                                "Sync - Restarts Waveform on VC Rising",
                                "Detune - Detune for Unison Mode",
                                "Unison - 7 Voice Unison Mode On/Off",
                                "On/Off - Enable/Disable Sleep Mode",
                                "",
                                "",
                                "** CAUTION ! HIGH VOLTAGE **",
                                "NO USER SERVICABLE PARTS INSIDE"};
    for (int i = 0; i < 15; ++i) {
        if (expected[i] != nullptr) {
            EXPECT_EQ(lines[i], expected[i]) << "line " << i + 1;
        } else {
            EXPECT_FALSE(lines[i].empty()) << "line " << i + 1;  // credit, web address, year
        }
    }
}

TEST(OscillatorPins, SevenDescriptionsExactly) {
    ModuleHost host(wavebankLibrary());
    const char* waveList =
        "Sine=1,Saw=2,SoftSaw=3,Ramp=4,SoftRamp=5,Triangle=6,TriSaw=7,TriRamp=8,TriSqr=9,SoftSqr=10,SinSqr=11,"
        "SawSinSqr=12,BuzzSaw=13,Dipole=14,Tripole=15,Convex=16,Geode=17,Sine f2=18,Sine f3=19,Sine f4=20,"
        "Sine f5=21,Sine f6=22,Sine f7=23,Sine f8=24,Sine f9=25,Sine f10=26,Sine f11=27,Sine f12=28,"
        "Sine f13=29,Sine f14=30,Sine f15=31,Sine f16=32";
    const char* untouched = "untouched";
    const struct {
        const char* name;
        int32_t direction, datatype;
        const char* defaultText;
        const char* listText;
    } pins[7] = {{"Pitch", 0, DtFloatStream, "5", untouched}, {"Wave", 0, DtEnum, "1", waveList},
                 {"Sync", 0, DtFloatStream, "0", untouched},  {"Detune", 0, DtFloatStream, "1", untouched},
                 {"Unison", 0, DtEnum, "0", "Off=0,On=1"},    {"On/Off", 0, DtEnum, "1", "On=1,Off=0"},
                 {"Output", 1, DtFloatStream, "0", untouched}};
    std::vector<void*> variables;
    for (int32_t index = 0; index < 7; ++index) {
        PinProperties record{};
        record.listText = untouched;
        record.flags = 0x5a5a;
        record.spare = 0x1234;
        ASSERT_TRUE(host.getPinProperties(index, record)) << index;
        EXPECT_STREQ(record.name, pins[index].name);
        EXPECT_EQ(record.direction, pins[index].direction) << index;
        EXPECT_EQ(record.datatype, pins[index].datatype) << index;
        EXPECT_STREQ(record.defaultText, pins[index].defaultText) << index;
        EXPECT_STREQ(record.listText, pins[index].listText) << index;
        EXPECT_EQ(record.flags, 0x5a5a) << index;
        EXPECT_EQ(record.spare, 0x1234) << index;
        ASSERT_NE(record.variable, nullptr);
        variables.push_back(record.variable);
    }
    for (std::size_t a = 0; a < variables.size(); ++a)
        for (std::size_t b = a + 1; b < variables.size(); ++b) EXPECT_NE(variables[a], variables[b]);
    for (int32_t index : {7, -1, 100, INT32_MIN}) {
        PinProperties record;
        std::memset(&record, 0xA5, sizeof record);
        PinProperties before = record;
        EXPECT_FALSE(host.getPinProperties(index, record)) << index;
        EXPECT_EQ(std::memcmp(&record, &before, sizeof record), 0) << index;
    }
}

// ---- Open and status changes ----

TEST(OscillatorOpen, AsksForThePinCountAndNamesRender) {
    HostScript script;
    script.pinCount = 7;
    ModuleHost host(wavebankLibrary(), script);
    const ProcessEntry nothing = host.block()->process;
    host.clearRequests();
    host.open();
    EXPECT_EQ(host.requests().opcodes(), (std::vector<int32_t>{GetPinCount, ProcessFunctionChanged}));
    EXPECT_NE(host.block()->process, nothing);
}

TEST(OscillatorStatus, OnPublishesRunAtTheHostsClockOnEveryEvent) {
    WavebankRig rig(moduleSetup());
    const ProcessEntry render = rig.host.block()->process;
    rig.host.script().sampleClock = 480;
    rig.host.sendPinStatus(Pitch, StatusRun);
    rig.host.script().sampleClock = 999;
    rig.host.sendPinStatus(Detune, StatusOneOff);
    const auto& log = rig.requests();
    ASSERT_EQ(log.opcodes(), (std::vector<int32_t>{GetSampleClock, SetPinStatus, GetSampleClock, SetPinStatus}));
    EXPECT_EQ(log[1].index, Output);
    EXPECT_EQ(log[1].value, StatusRun);
    EXPECT_EQ(log[1].clock(), 480u);
    EXPECT_TRUE(log[1].pointerIsClock());
    EXPECT_EQ(log[1].fourth, 0);
    EXPECT_EQ(log[3].clock(), 999u);
    EXPECT_EQ(rig.host.block()->process, render);  // already render: no ProcessFunctionChanged
}

TEST(OscillatorStatus, SwitchingOffLeavesTheOutputStatusAndWritesZeros) {
    WavebankRig rig(moduleSetup());
    rig.host.sendPinStatus(Pitch, StatusRun);
    rig.set(OnOff, 0);
    rig.host.clearRequests();
    rig.host.sendPinStatus(OnOff, StatusOneOff);
    EXPECT_EQ(rig.requests().opcodes(), (std::vector<int32_t>{ProcessFunctionChanged}));
    rig.process(0, 256);
    for (int i = 0; i < 256; ++i) ASSERT_EQ(bitsOf(rig.output[i]), 0u) << i;
    EXPECT_EQ(rig.requests().count(SetPinStatus), 0u);
}

TEST(OscillatorStatus, AnyOnOffValueBut1IsOff) {
    for (int16_t value : {int16_t{0}, int16_t{2}, int16_t{-1}, int16_t{256}}) {
        WavebankRig rig(moduleSetup());
        rig.set(OnOff, value);
        rig.host.sendPinStatus(OnOff, StatusOneOff);
        EXPECT_EQ(rig.requests().opcodes(), (std::vector<int32_t>{ProcessFunctionChanged})) << value;
        rig.process(0, 1024);
        for (int i = 0; i < 1024; ++i) ASSERT_EQ(bitsOf(rig.output[i]), 0u) << value;
        EXPECT_EQ(rig.requests().count(RequestSleep), 1u) << value;
    }
}

TEST(OscillatorStatus, FewerThanSevenPinsAnnounceNothing) {
    for (int32_t pinCount : {0, 5, 6}) {
        WavebankSetup options = moduleSetup();
        options.pinCount = pinCount;
        WavebankRig rig(options);
        rig.host.sendPinStatus(0, StatusRun);  // ignored by the frame when there is no pin 0
        EXPECT_EQ(rig.requests().count(SetPinStatus), 0u) << pinCount;
        rig.process(0, 64);
        EXPECT_TRUE(rig.output.allWritten(0, 64));
    }
}

// ---- Sleep ----

TEST(OscillatorSleep, RequestComesOnceABlockSizeOfSamplesIsDone) {
    const struct {
        int32_t block;
        int firstRequestCall;
    } cases[] = {{512, 2}, {1000, 2}, {2048, 1}, {1024, 1}, {1, 1024}, {1023, 2}};
    for (const auto& c : cases) {
        WavebankSetup options = moduleSetup();
        options.length = 4096;
        WavebankRig rig(options);
        rig.set(OnOff, 0);
        rig.host.sendPinStatus(OnOff, StatusOneOff);
        rig.host.clearRequests();
        int call = 0;
        while (rig.requests().count(RequestSleep) == 0 && call < 5000) {
            rig.process(0, c.block);
            ++call;
        }
        EXPECT_EQ(call, c.firstRequestCall) << "block " << c.block;
        // ... and on every call after it.
        for (int more = 1; more <= 3; ++more) {
            rig.process(0, c.block);
            EXPECT_EQ(rig.requests().count(RequestSleep), static_cast<std::size_t>(1 + more)) << "block " << c.block;
        }
        const HostRequest& r = rig.requests().back();
        EXPECT_EQ(r.opcode, RequestSleep);
        EXPECT_EQ(r.index, 0);
        EXPECT_EQ(r.value, 0);
        EXPECT_EQ(r.pointer, 0);
        EXPECT_EQ(r.fourth, 0);
    }
}

TEST(OscillatorSleep, CountdownFollowsTheBlockSizeAndRestartsOnAStatusEvent) {
    WavebankSetup options = moduleSetup();
    options.length = 4096;
    WavebankRig rig(options);
    rig.host.setBlockSize(256);
    rig.set(OnOff, 0);
    rig.host.sendPinStatus(OnOff, StatusOneOff);
    rig.process(0, 200);
    EXPECT_EQ(rig.requests().count(RequestSleep), 0u);
    rig.process(0, 56);
    EXPECT_EQ(rig.requests().count(RequestSleep), 1u);
    // A status event while still off starts the countdown again.
    rig.host.sendPinStatus(Pitch, StatusRun);
    rig.host.clearRequests();
    rig.process(0, 255);
    EXPECT_EQ(rig.requests().count(RequestSleep), 0u);
    rig.process(0, 1);
    EXPECT_EQ(rig.requests().count(RequestSleep), 1u);
    // Switching on again renders and never asks to sleep.
    rig.set(OnOff, 1);
    rig.host.sendPinStatus(OnOff, StatusOneOff);
    rig.host.clearRequests();
    for (int i = 0; i < 8; ++i) rig.process(0, 512);
    EXPECT_EQ(rig.requests().count(RequestSleep), 0u);
    EXPECT_TRUE(rig.requests().empty());
}

TEST(OscillatorSleep, TheCountdownDoesNotWrapAtTheEndsOfItsRange) {
    WavebankSetup options = moduleSetup();
    options.length = 4096;
    // A countdown at the bottom of its range, counted further down, still
    // asks to sleep (a wrapped countdown would turn positive and stop asking).
    WavebankRig low(options);
    low.host.setBlockSize(INT32_MIN + 100);
    low.set(OnOff, 0);
    low.host.sendPinStatus(OnOff, StatusOneOff);
    low.host.clearRequests();
    for (int i = 0; i < 4; ++i) low.process(0, 1000);
    EXPECT_EQ(low.requests().count(RequestSleep), 4u);
    // A negative count at the top of the range does not wrap below zero.
    WavebankRig high(options);
    high.host.setBlockSize(INT32_MAX - 5);
    high.set(OnOff, 0);
    high.host.sendPinStatus(OnOff, StatusOneOff);
    high.host.clearRequests();
    for (int i = 0; i < 4; ++i) high.process(0, -1000);
    EXPECT_EQ(high.requests().count(RequestSleep), 0u);
    EXPECT_FALSE(high.output.firstTouchedOutside(0, 0).has_value());
}

// An empty block (count 0, start 0 or more) runs the current process
// function without touching a sample: a sleeping oscillator answers it with
// RequestSleep, as every call once its countdown has run out, and counts
// nothing down. A negative start or count is no block at all: nothing read,
// written, counted or requested. On buffers fenced at their end and at
// their start, so that the Pitch or Detune sample at a start at the end of
// the buffers would fault if it were read.
// Every sample's bits.
std::vector<uint32_t> samplesOf(const GuardedBuffer& buffer) {
    std::vector<uint32_t> bits(buffer.size());
    for (std::size_t i = 0; i < buffer.size(); ++i) bits[i] = bitsOf(buffer.data()[i]);
    return bits;
}

TEST(OscillatorSleep, EmptyBlocksAskAgainAndTouchNoSampleNegativeCallsAreNoBlock) {
    constexpr int32_t kLength = 256;
    struct Call {
        int32_t start;
        int32_t count;
        std::vector<int32_t> requests;  // what the call sends
    };
    const std::vector<int32_t> none, sleep{RequestSleep};
    const Call sounding[] = {
        {kLength, 0, none}, {0, 0, none}, {-1, 0, none}, {0, -1, none}, {0, kLength, none}, {kLength, 0, none},
    };
    // After the switch off, with a block size of 256: the countdown is 256.
    const Call sleeping[] = {
        {kLength, 0, none},            // subtracts 0: 256
        {0, -100, none},               // no block: would make it 356
        {-1, 200, none},               // no block: would make it 56
        {0, 128, none},                // 128
        {128, 0, none},                // 128
        {0, 128, sleep},               // 0: the first request
        {kLength, 0, sleep},           // an empty block asks again
        {0, 0, sleep},                 //
        {100, 0, sleep},               //
        {-1, 0, none},                 // no block, no request
        {0, -1, none},                 //
        {kLength, INT32_MIN, none},    //
        {INT32_MIN, 8, none},          //
        {INT32_MIN, INT32_MIN, none},  //
        {0, 1, sleep},                 // and every block after it
    };
    for (const GuardedBuffer::Fence fence : {GuardedBuffer::Fence::End, GuardedBuffer::Fence::Start}) {
        SCOPED_TRACE(fence == GuardedBuffer::Fence::End ? "fenced at the end" : "fenced at the start");
        WavebankSetup options = moduleSetup();
        options.length = kLength;
        options.fence = fence;
        WavebankRig rig(options);
        rig.host.setBlockSize(kLength);
        const auto run = [&](const Call& c) {
            SCOPED_TRACE("process(" + std::to_string(c.start) + ", " + std::to_string(c.count) + ")");
            const std::vector<uint32_t> inputs[] = {samplesOf(rig.pitch), samplesOf(rig.sync), samplesOf(rig.detune)};
            const std::vector<uint32_t> before = samplesOf(rig.output);
            rig.host.clearRequests();
            rig.process(c.start, c.count);
            std::vector<int32_t> sent;
            for (const HostRequest& r : rig.requests()) {
                sent.push_back(r.opcode);
                EXPECT_TRUE(r.index == 0 && r.value == 0 && r.pointer == 0 && r.fourth == 0);
            }
            EXPECT_EQ(sent, c.requests);
            EXPECT_EQ(samplesOf(rig.pitch), inputs[0]) << "an input written";
            EXPECT_EQ(samplesOf(rig.sync), inputs[1]) << "an input written";
            EXPECT_EQ(samplesOf(rig.detune), inputs[2]) << "an input written";
            if (c.count <= 0 || c.start < 0) {
                EXPECT_EQ(samplesOf(rig.output), before) << "an output sample written";
            }
            EXPECT_TRUE(rig.output.guardsIntact());
        };
        for (const Call& c : sounding) run(c);
        rig.set(OnOff, 0);
        rig.host.sendPinStatus(OnOff, StatusOneOff);
        for (const Call& c : sleeping) run(c);
    }
}

// ---- Tuning ----

std::vector<float> rendered(const WavebankSetup& options, int32_t total, int32_t block) {
    WavebankRig rig(options);
    rig.renderInBlocks(total, block);
    EXPECT_TRUE(rig.output.guardsIntact());
    return rig.out(0, static_cast<std::size_t>(total));
}

TEST(OscillatorTuning, MeasuredPitchIs1VoltPerOctaveAround440Hz) {
    const struct {
        float pitch;
        double hz;
    } cases[] = {{0.3f, 110.0}, {0.4f, 220.0}, {0.5f, 440.0}, {0.6f, 880.0}, {0.7f, 1760.0}};
    for (const auto& c : cases) {
        WavebankSetup options = moduleSetup();
        options.pitch = c.pitch;
        options.length = 44100;
        const double hz = measuredFrequency(rendered(options, 44100, 512), 44100.0);
        EXPECT_NEAR(hz, c.hz, c.hz * 2e-5) << "pitch " << c.pitch;
    }
}

TEST(OscillatorTuning, TheRateAtOpenTunesAndALaterRateDoesNot) {
    WavebankSetup at22k = moduleSetup();
    at22k.sampleRateBeforeOpen = 22050.0f;
    at22k.length = 22050;
    EXPECT_NEAR(measuredFrequency(rendered(at22k, 22050, 1000), 22050.0), 440.0, 0.01);

    WavebankSetup plain = moduleSetup();
    plain.length = 4096;
    WavebankRig late(plain);
    late.host.setSampleRate(22050.0f);
    late.renderInBlocks(4096, 512);
    EXPECT_EQ(late.out(0, 4096), rendered(plain, 4096, 512));
}

// The Pitch buffer lives in read-only memory: a write into it would fault.
constexpr std::array<float, 2048> hotPitch() {
    std::array<float, 2048> samples{};
    for (float& s : samples) s = 0.96f;
    return samples;
}
const std::array<float, 2048> kHotPitch = hotPitch();

TEST(OscillatorTuning, PitchAboveTheTopPlaysTheTopAndLeavesTheBufferAlone) {
    WavebankSetup options = moduleSetup();
    options.length = 2048;
    WavebankRig hot(options);
    EXPECT_TRUE(hot.host.bindStream(Pitch, const_cast<float*>(kHotPitch.data())));
    hot.renderInBlocks(2048, 256);
    for (float s : kHotPitch) ASSERT_EQ(s, 0.96f);

    options.pitch = 0.95f;
    const std::vector<float> top = rendered(options, 2048, 256);
    EXPECT_EQ(hot.out(0, 2048), top);
    EXPECT_NEAR(measuredFrequency(top, 44100.0), 440.0 * std::pow(2.0, 4.5), 1.0);

    // A pitch that moves between values above the top still plays the top.
    WavebankRig moving(options);
    std::vector<uint32_t> written;
    for (int32_t block = 0; block < 8; ++block) {
        const float above = 0.96f + 0.01f * static_cast<float>(block);
        moving.pitch[static_cast<std::size_t>(block) * 256] = above;
        written.push_back(bitsOf(above));
        moving.process(block * 256, 256);
    }
    EXPECT_EQ(moving.out(0, 2048), top);
    for (int32_t block = 0; block < 8; ++block)
        EXPECT_EQ(bitsOf(moving.pitch[static_cast<std::size_t>(block) * 256]), written[block]) << block;
}

TEST(OscillatorTuning, ANanPitchKeepsTheFrequency) {
    WavebankSetup options = moduleSetup();
    options.length = 2048;
    WavebankRig rig(options);
    for (std::size_t i = 512; i < 2048; ++i) rig.pitch[i] = kNaN;
    rig.renderInBlocks(2048, 512);
    EXPECT_EQ(rig.out(0, 2048), rendered(options, 2048, 512));
}

// ---- Waveforms and modes ----

// A few rows of the harmonic amplitudes, h1 to h16.
const std::map<int16_t, std::vector<float>> kSomeRows = {
    {2,
     {-1, 0.5f, -0.333f, 0.25f, -0.2f, 0.166f, -0.142f, 0.125f, -0.111f, 0.1f, -0.09f, 0.083f, -0.076f, 0.071f, -0.066f,
      0}},
    {9,
     {0.5f, 0.09f, -0.5f, -0.5f, -0.145f, 0.105f, 0.14f, 0.02f, -0.06f, 0, 0.05f, 0.025f, -0.005f, -0.015f, -0.015f,
      -0.005f}},
    {13, {-0.88f, -0.6f, 0.055f, 0.09f, -0.16f, -0.13f, 0.03f, 0.08f, 0.09f, 0.1f, 0.06f, 0, 0, 0, 0, 0}},
    {16, {-0.5f, 0, -0.5f, 0, 0.5f, 0, -0.5f, 0, 0.35f, 0, -0.17f, 0, 0.055f, 0, 0.04f, 0}},
    {32, std::vector<float>(16, 0.3f)},
};

TEST(OscillatorRender, SpectrumOfARenderedRowIsItsHarmonics) {
    // 440 Hz at 440 * 256 samples per second: one wavetable entry per sample.
    for (int16_t wave : {int16_t{2}, int16_t{9}, int16_t{13}, int16_t{16}, int16_t{32}}) {
        WavebankSetup options = moduleSetup();
        options.sampleRateBeforeOpen = 440.0f * 256.0f;
        options.wave = wave;
        options.length = 2560;
        const std::vector<float> signal = rendered(options, 2560, 256);
        const std::vector<float>& amplitudes = kSomeRows.at(wave);
        for (int k = 1; k <= 20; ++k) {
            const double expected = k <= 16 ? 0.5 * std::fabs(amplitudes[k - 1]) : 0.0;
            EXPECT_NEAR(fourierAt(signal.data(), signal.size(), 10 * k).magnitude(), expected, 2e-4)
                << "wave " << wave << " harmonic " << k;
        }
    }
}

TEST(OscillatorRender, RampRendersAsSawNegated) {
    WavebankSetup options = moduleSetup();
    options.pitch = 0.43f;
    options.wave = 2;
    const std::vector<float> saw = rendered(options, 4096, 300);
    options.wave = 4;
    const std::vector<float> ramp = rendered(options, 4096, 300);
    for (std::size_t i = 0; i < saw.size(); ++i) ASSERT_EQ(ramp[i], -saw[i]) << i;
}

TEST(OscillatorRender, WaveValuesOutsideTheListAreSilent) {
    for (int16_t wave : {int16_t{0}, int16_t{33}, int16_t{-5}, int16_t{32767}}) {
        WavebankSetup options = moduleSetup();
        options.wave = wave;
        options.length = 1024;
        for (float v : rendered(options, 1024, 512)) ASSERT_EQ(v, 0.0f) << wave;
    }
}

TEST(OscillatorRender, AWaveWrittenBeforeOpenIsTheOnePlayed) {
    // The host writes the selection into the bound member before open;
    // then back to the starting value before the first block.
    HostScript script;
    script.pinCount = 7;
    ModuleHost host(wavebankLibrary(), script);
    const std::vector<PinProperties>& pins = host.describePins();
    ASSERT_EQ(pins.size(), 7u);
    ASSERT_TRUE(host.setEnum(Wave, 2));
    host.open();
    GuardedBuffer pitch(512), sync(512), detune(512), output(512);
    pitch.fill(0.5f);
    sync.fill(0.0f);
    detune.fill(0.0f);
    ASSERT_TRUE(host.bindStream(Pitch, pitch.data()) && host.bindStream(Sync, sync.data()) &&
                host.bindStream(Detune, detune.data()) && host.bindStream(Output, output.data()));
    ASSERT_TRUE(host.setEnum(Wave, 1) && host.setEnum(Unison, 0) && host.setEnum(OnOff, 1));
    host.process(0, 512);
    WavebankSetup sine = moduleSetup();
    sine.length = 512;
    EXPECT_EQ(std::vector<float>(output.data(), output.data() + 512), rendered(sine, 512, 512));
}

TEST(OscillatorRender, Unison2WritesNothingAndAdvancesNothing) {
    WavebankSetup options = moduleSetup();
    options.unison = 2;
    options.length = 1024;
    WavebankRig rig(options);
    rig.process(0, 512);
    EXPECT_TRUE(rig.output.firstTouchedOutside(0, 0) == std::nullopt);
    rig.set(Unison, 0);
    rig.process(512, 512);
    options.unison = 0;
    EXPECT_EQ(rig.out(512, 512), rendered(options, 512, 512));
}

TEST(OscillatorRender, WritesExactlyTheStretchItIsGiven) {
    for (int16_t unison : {int16_t{0}, int16_t{1}}) {
        for (int16_t onOff : {int16_t{1}, int16_t{0}}) {
            WavebankSetup options = moduleSetup();
            options.unison = unison;
            options.onOff = onOff;
            options.length = 1024;
            WavebankRig rig(options);
            rig.process(100, 300);
            EXPECT_EQ(rig.output.firstTouchedOutside(100, 300), std::nullopt);
            EXPECT_TRUE(rig.output.allWritten(100, 300));
            rig.process(700, 0);
            rig.process(800, -5);
            rig.process(-1, 10);
            EXPECT_EQ(rig.output.firstTouchedOutside(100, 300), std::nullopt);
        }
    }
}

TEST(OscillatorRender, SyncEdgesRestartTheWaveformAlsoAcrossBlocks) {
    const struct {
        float before, at;
        bool restarts;
    } cases[] = {{-0.1f, 0.0f, true}, {0.0f, 0.1f, false}, {-0.1f, -0.05f, false}, {kNaN, 0.2f, true}};
    WavebankSetup options = moduleSetup();
    options.pitch = 0.47f;
    options.wave = 7;
    options.length = 2048;
    const std::vector<float> fresh = rendered(options, 2048, 2048);
    for (const auto& c : cases) {
        for (int32_t block : {2048, 1000, 100}) {  // the edge at 1000 is inside or at a call's first sample
            WavebankRig rig(options);
            for (std::size_t i = 0; i < 1000; ++i) rig.sync[i] = c.before;
            for (std::size_t i = 1000; i < 2048; ++i) rig.sync[i] = c.at;
            rig.renderInBlocks(2048, block);
            const std::vector<float> got = rig.out(0, 2048);
            if (c.restarts) {
                EXPECT_EQ(bitsOf(got[1000]), 0u);
                for (std::size_t i = 1001; i < 2048; ++i) ASSERT_EQ(got[i], fresh[i - 1001]) << i << " block " << block;
            } else {
                EXPECT_EQ(got, fresh) << c.before << " -> " << c.at << " block " << block;
            }
        }
    }
}

TEST(OscillatorRender, WildSampleRatesAndDetunesStayInsideTheTable) {
    const float inf = std::numeric_limits<float>::infinity();
    const float rates[] = {kNaN, 0.0f, -44100.0f, inf, 1.0f, 1e-30f};
    const float detunes[] = {0.0f, 1e4f, -1e4f, kNaN, inf};
    for (float rate : rates) {
        for (float detune : detunes) {
            WavebankSetup options = moduleSetup();
            options.sampleRateBeforeOpen = rate;
            options.detune = detune;
            options.unison = 1;
            options.pitch = 0.95f;
            options.length = 512;
            for (float v : rendered(options, 512, 128)) ASSERT_LE(std::fabs(v), 1.2f) << rate << " " << detune;
        }
    }
}

}  // namespace
