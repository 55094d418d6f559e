// Rigs for the robustness tests: the real plug-in files, loaded and driven
// through their binary interface by our host library, with guarded buffers
// bound to every stream pin.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>

#include "guarded_buffer.h"
#include "legacy_module_host.h"
#include "module_host.h"
#include "beatdelay/tempo/tempo_pins.h"
#include "wavebank/oscillator/oscillator_pins.h"

inline const SharedLibrary& wavebankLibrary() {
    static const SharedLibrary library = SharedLibrary::open(WAVEBANK_PATH);
    return library;
}

inline const SharedLibrary& beatdelayLibrary() {
    static const SharedLibrary library = SharedLibrary::open(BEATDELAY_PATH);
    return library;
}

// Far above the peak of any waveform, seven unison voices summed.
inline constexpr float kSampleBound = 16.0f;

// True when every sample of [start, start + count) is finite and within
// kSampleBound.
inline bool allSane(const GuardedBuffer& buffer, std::size_t start, std::size_t count) {
    for (std::size_t i = start; i < start + count; ++i)
        if (!std::isfinite(buffer[i]) || std::fabs(buffer[i]) > kSampleBound) return false;
    return true;
}

struct WavebankSetup {
    std::size_t length = 256;                                  // samples per buffer
    int32_t pinCount = 7;                                      // the host's answer to GetPinCount
    std::optional<float> sampleRateBeforeOpen = std::nullopt;  // OpSetSampleRate before OpOpen
    bool open = true;
    float pitch = 0.5f;
    float sync = 0.0f;
    float detune = 1.0f;
    int16_t wave = 1;
    int16_t unison = 0;
    int16_t onOff = 1;
    GuardedBuffer::Fence fence = GuardedBuffer::Fence::None;  // of all four stream buffers
};

// One oscillator instance. The host binds the four streams and writes the
// three lists before open, as a host that loads a saved patch does; the
// request log starts empty after set-up.
class WavebankRig {
public:
    explicit WavebankRig(const WavebankSetup& setup = {})
        : host(wavebankLibrary(), script(setup.pinCount)),
          pitch(setup.length, setup.fence),
          sync(setup.length, setup.fence),
          detune(setup.length, setup.fence),
          output(setup.length, setup.fence) {
        pitch.fill(setup.pitch);
        sync.fill(setup.sync);
        detune.fill(setup.detune);
        EXPECT_TRUE(host.bindStream(PinPitch, pitch.data()));
        EXPECT_TRUE(host.bindStream(PinSync, sync.data()));
        EXPECT_TRUE(host.bindStream(PinDetune, detune.data()));
        EXPECT_TRUE(host.bindStream(PinOutput, output.data()));
        set(PinWave, setup.wave);
        set(PinUnison, setup.unison);
        set(PinOnOff, setup.onOff);
        if (setup.sampleRateBeforeOpen) host.setSampleRate(*setup.sampleRateBeforeOpen);
        if (setup.open) host.open();
        host.clearRequests();
    }

    void set(OscillatorPin pin, int16_t selection) { EXPECT_TRUE(host.setEnum(pin, selection)); }
    // A status event for `pin`, as the host sends one after writing its value.
    void change(OscillatorPin pin, int16_t selection, int32_t status = StatusOneOff) {
        set(pin, selection);
        host.sendPinStatus(pin, status);
    }
    // True when no input buffer was written anywhere, guards included.
    bool inputsUntouched(float pitchValue, float syncValue, float detuneValue) const {
        return untouched(pitch, pitchValue) && untouched(sync, syncValue) && untouched(detune, detuneValue);
    }

    static HostScript script(int32_t pinCount) {
        HostScript s;
        s.pinCount = pinCount;
        return s;
    }

    ModuleHost host;
    GuardedBuffer pitch, sync, detune, output;

private:
    static bool untouched(const GuardedBuffer& buffer, float value) {
        if (!buffer.guardsIntact()) return false;
        for (std::size_t i = 0; i < buffer.size(); ++i)
            if (std::memcmp(buffer.data() + i, &value, sizeof value) != 0) return false;
        return true;
    }
};

struct BeatdelaySetup {
    std::size_t length = 256;  // samples per buffer
    int32_t pinCount = 4;      // the host's answer to GetPinCount
    uint32_t clock = 1000;     // the host's sample clock at open
    bool open = true;
    float bpm = 120.0f;
    GuardedBuffer::Fence fence = GuardedBuffer::Fence::None;  // of both stream buffers
};

// One tempo instance with both streams bound; the request log starts empty
// after set-up.
class BeatdelayRig {
public:
    explicit BeatdelayRig(const BeatdelaySetup& setup = {})
        : host(beatdelayLibrary(), script(setup)), bpm(setup.length, setup.fence), delay(setup.length, setup.fence) {
        bpm.fill(setup.bpm);
        EXPECT_TRUE(host.bindStream(PinBpm, bpm.data()));
        EXPECT_TRUE(host.bindStream(PinDelayTime, delay.data()));
        if (setup.open) host.open();
        host.clearRequests();
    }

    static HostScript script(const BeatdelaySetup& setup) {
        HostScript s;
        s.pinCount = setup.pinCount;
        s.sampleClock = setup.clock;
        return s;
    }

    LegacyModuleHost host;
    GuardedBuffer bpm, delay;
};
