// OscillatorRig: one instance of the real wavebank plug-in, loaded and driven
// through its binary interface by our host library, with guarded buffers
// bound to its four stream pins.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <vector>

#include "guarded_buffer.h"
#include "wavebank/oscillator/oscillator_pins.h"
#include "module_host.h"

// Pin numbers as the module describes them.
// Short names for the oscillator's own pin numbers.
using RigPin = OscillatorPin;
constexpr RigPin Pitch = PinPitch, Wave = PinWave, Sync = PinSync, Detune = PinDetune, Unison = PinUnison,
                 OnOff = PinOnOff, Output = PinOutput;

inline const SharedLibrary& wavebankLibrary() {
    static const SharedLibrary library = SharedLibrary::open(WAVEBANK_PATH);
    return library;
}

struct RigOptions {
    std::optional<float> sampleRateBeforeOpen;  // OpSetSampleRate before OpOpen
    int32_t pinCount = 7;                       // the host's answer to GetPinCount
    std::size_t length = 8192;                  // samples per buffer
    float pitch = 0.5f;
    float sync = 0.0f;
    float detune = 0.0f;
    int16_t wave = 1;
    int16_t unison = 0;
    int16_t onOff = 1;
    // Inaccessible pages right after (or before) every stream buffer, so
    // that a read one sample outside faults.
    GuardedBuffer::Fence fence = GuardedBuffer::Fence::None;
};

class OscillatorRig {
public:
    explicit OscillatorRig(const RigOptions& options = {})
        : pitch(options.length, options.fence),
          sync(options.length, options.fence),
          detune(options.length, options.fence),
          output(options.length, options.fence) {
        HostScript script;
        script.pinCount = options.pinCount;
        host.emplace(wavebankLibrary(), script);
        if (options.sampleRateBeforeOpen) host->setSampleRate(*options.sampleRateBeforeOpen);
        host->open();
        pitch.fill(options.pitch);
        sync.fill(options.sync);
        detune.fill(options.detune);
        EXPECT_TRUE(host->bindStream(Pitch, pitch.data()));
        EXPECT_TRUE(host->bindStream(Sync, sync.data()));
        EXPECT_TRUE(host->bindStream(Detune, detune.data()));
        EXPECT_TRUE(host->bindStream(Output, output.data()));
        set(Wave, options.wave);
        set(Unison, options.unison);
        set(OnOff, options.onOff);
        host->clearRequests();
    }

    void set(RigPin pin, int16_t selection) { EXPECT_TRUE(host->setEnum(pin, selection)); }
    void process(int32_t start, int32_t count) { host->process(start, count); }
    // Renders [0, total) in calls of `block` samples (the last may be shorter).
    void renderInBlocks(int32_t total, int32_t block) {
        for (int32_t start = 0; start < total; start += block) process(start, std::min(block, total - start));
    }
    // Output samples [start, start + count).
    std::vector<float> out(std::size_t start, std::size_t count) const {
        return std::vector<float>(output.data() + start, output.data() + start + count);
    }
    const RequestLog& requests() const { return host->requests(); }

    std::optional<ModuleHost> host;
    GuardedBuffer pitch, sync, detune, output;
};
