// WavebankRig: one instance of the real wavebank plug-in file (WAVEBANK_PATH),
// loaded and driven through its binary interface by our host library, with
// guarded buffers bound to its four stream pins and its three lists set.
//
// One rig over either callback policy of the host: WavebankRig records
// every request (ModuleHost); QuietWavebankRig answers from a fixed table
// and counts requests without allocating or locking (FixedModuleHost), so
// that the allocation ledger sees the plug-in's own heap work only. The rig
// is the one place that says how a test wires the oscillator; a change of
// host class lands here.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <vector>

#include "guarded_buffer.h"
#include "module_host.h"
#include "rig_wiring.h"
#include "wavebank/oscillator/oscillator_pins.h"

// The plug-in file, loaded once per test program and kept loaded.
inline const SharedLibrary& wavebankLibrary() {
    static const SharedLibrary library = SharedLibrary::open(WAVEBANK_PATH);
    return library;
}

struct WavebankSetup {
    std::size_t length = 256;                                  // samples per buffer
    intptr_t pinCount = OscillatorPinCount;                    // the host's answer to GetPinCount
    uint32_t clock = 0;                                        // the host's sample clock
    std::optional<float> sampleRateBeforeOpen = std::nullopt;  // OpSetSampleRate before OpOpen
    bool open = true;                                          // false: the test opens
    Wiring wiring = Wiring::BeforeOpen;
    float pitch = 0.5f;
    float sync = 0.0f;
    float detune = 1.0f;
    int16_t wave = 1;
    int16_t unison = 0;
    int16_t onOff = 1;
    // Inaccessible pages right after (or before) every stream buffer, so
    // that a read one sample outside faults.
    GuardedBuffer::Fence fence = GuardedBuffer::Fence::None;
};

// Host: ModuleHost or FixedModuleHost. The request log starts empty after
// set-up.
template <class Host>
class BasicWavebankRig {
public:
    explicit BasicWavebankRig(const WavebankSetup& setup = {})
        : host(wavebankLibrary(), answers(setup)),
          pitch(setup.length, setup.fence),
          sync(setup.length, setup.fence),
          detune(setup.length, setup.fence),
          output(setup.length, setup.fence) {
        pitch.fill(setup.pitch);
        sync.fill(setup.sync);
        detune.fill(setup.detune);
        if (setup.wiring == Wiring::BeforeOpen) wire(setup);
#if defined(__GNUC__) && !defined(__clang__)
// GCC 12 takes the empty optional of a designated-initializer temporary
// for a read of its unset value (a false maybe-uninitialized).
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
        if (setup.sampleRateBeforeOpen) host.setSampleRate(*setup.sampleRateBeforeOpen);
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif
        if (setup.open) host.open();
        if (setup.wiring == Wiring::AfterOpen) wire(setup);
        host.clearRequests();
    }

    bool alive() const { return host.alive(); }
    int32_t dispatch(int32_t opcode, int32_t index = 0, int32_t value = 0, void* pointer = nullptr, float real = 0.0f) {
        return host.dispatch(opcode, index, value, pointer, real);
    }
    void open() { host.open(); }
    void close() { host.close(); }

    // The host writes a list selection into the pin's bound variable.
    void set(OscillatorPin pin, int16_t selection) { EXPECT_TRUE(host.setEnum(pin, selection)); }
    void event(const ModuleEvent& e) { host.sendEvent(e); }
    // A status event (time 0) for any target, a pin of the module or not.
    void status(intptr_t target, int32_t value) {
        ModuleEvent e{};
        e.type = EventPinStatus;
        e.value = value;
        e.target = target;
        event(e);
    }
    // A status event for `pin`, stamped with the host's clock, as the host
    // sends one after writing its value.
    void change(OscillatorPin pin, int16_t selection, int32_t value = StatusOneOff) {
        set(pin, selection);
        host.sendPinStatus(pin, value);
    }

    void process(int32_t start, int32_t count) { host.process(start, count); }
    // Renders [0, total) in calls of `block` samples (the last may be shorter).
    void renderInBlocks(int32_t total, int32_t block) {
        for (int32_t start = 0; start < total; start += block) process(start, std::min(block, total - start));
    }
    // Output samples [start, start + count).
    std::vector<float> out(std::size_t start, std::size_t count) const {
        return std::vector<float>(output.data() + start, output.data() + start + count);
    }
    // True when no input buffer was written anywhere, guards included.
    bool inputsUntouched(float pitchValue, float syncValue, float detuneValue) const {
        return untouched(pitch, pitchValue) && untouched(sync, syncValue) && untouched(detune, detuneValue);
    }

    decltype(auto) answers() { return host.answers(); }
    decltype(auto) requests() const { return host.requests(); }
    void clearRequests() { host.clearRequests(); }

    Host host;
    GuardedBuffer pitch, sync, detune, output;

private:
    static auto answers(const WavebankSetup& setup) {
        typename Host::Answers a{};
        a.pinCount = static_cast<decltype(a.pinCount)>(setup.pinCount);
        a.sampleClock = setup.clock;
        return a;
    }
    void wire(const WavebankSetup& setup) {
        host.describePins();  // here, not on the audio path: it allocates
        EXPECT_TRUE(host.bindStream(PinPitch, pitch.data()));
        EXPECT_TRUE(host.bindStream(PinSync, sync.data()));
        EXPECT_TRUE(host.bindStream(PinDetune, detune.data()));
        EXPECT_TRUE(host.bindStream(PinOutput, output.data()));
        set(PinWave, setup.wave);
        set(PinUnison, setup.unison);
        set(PinOnOff, setup.onOff);
    }
    static bool untouched(const GuardedBuffer& buffer, float value) {
        if (!buffer.guardsIntact()) return false;
        for (std::size_t i = 0; i < buffer.size(); ++i)
            if (std::memcmp(buffer.data() + i, &value, sizeof value) != 0) return false;
        return true;
    }
};

using WavebankRig = BasicWavebankRig<ModuleHost>;
using QuietWavebankRig = BasicWavebankRig<FixedModuleHost>;
