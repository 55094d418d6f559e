// BeatdelayRig: one instance of the real beatdelay plug-in file
// (BEATDELAY_PATH), loaded and driven through its binary interface by our
// host library, with guarded buffers bound to its two stream pins.
//
// One rig over either callback policy of the host: BeatdelayRig records
// every request (LegacyModuleHost); QuietBeatdelayRig answers from a fixed
// table and counts requests without allocating or locking
// (FixedLegacyModuleHost), for the audio path. The instance learns of list
// changes only as time-stamped events (addEvent, addPinChange).
#pragma once

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>

#include "beatdelay/tempo/tempo_pins.h"
#include "guarded_buffer.h"
#include "legacy_module_host.h"
#include "rig_wiring.h"

// The plug-in file, loaded once per test program and kept loaded.
inline const SharedLibrary& beatdelayLibrary() {
    static const SharedLibrary library = SharedLibrary::open(BEATDELAY_PATH);
    return library;
}

struct BeatdelaySetup {
    std::size_t length = 256;            // samples per buffer
    intptr_t pinCount = TempoPinCount;   // the host's answer to GetPinCount
    uint32_t clock = 1000;               // the host's sample clock at open
    bool open = true;                    // false: the test opens
    Wiring wiring = Wiring::BeforeOpen;  // when the two streams are bound
    float bpm = 120.0f;
    GuardedBuffer::Fence fence = GuardedBuffer::Fence::None;  // of both stream buffers
};

// Host: LegacyModuleHost or FixedLegacyModuleHost. The request log starts
// empty after set-up.
template <class Host>
class BasicBeatdelayRig {
public:
    explicit BasicBeatdelayRig(const BeatdelaySetup& setup = {})
        : host(beatdelayLibrary(), answers(setup)), bpm(setup.length, setup.fence), delay(setup.length, setup.fence) {
        bpm.fill(setup.bpm);
        if (setup.wiring == Wiring::BeforeOpen) wire();
        if (setup.open) host.open();
        if (setup.wiring == Wiring::AfterOpen) wire();
        host.clearRequests();
    }

    bool alive() const { return host.alive(); }
    int32_t dispatch(int32_t opcode, int32_t index = 0, int32_t value = 0, void* pointer = nullptr, float real = 0.0f) {
        return host.dispatch(opcode, index, value, pointer, real);
    }
    void open() { host.open(); }
    void close() { host.close(); }
    int32_t addEvent(uint32_t time, int32_t type, int32_t param1, int32_t param2, uint32_t target) {
        return host.addEvent(time, type, param1, param2, target);
    }
    // True while the instance holds an event it has not applied yet.
    bool pending() { return host.noPendingEvents() == 0; }
    void process(int32_t start, int32_t count) { host.processBlock(start, count); }

    decltype(auto) answers() { return host.answers(); }
    decltype(auto) requests() const { return host.requests(); }
    void clearRequests() { host.clearRequests(); }

    Host host;
    GuardedBuffer bpm, delay;

private:
    static auto answers(const BeatdelaySetup& setup) {
        typename Host::Answers a{};
        a.pinCount = static_cast<decltype(a.pinCount)>(setup.pinCount);
        a.sampleClock = setup.clock;
        return a;
    }
    void wire() {
        host.describePins();  // here, not on the audio path: it allocates
        EXPECT_TRUE(host.bindStream(PinBpm, bpm.data()));
        EXPECT_TRUE(host.bindStream(PinDelayTime, delay.data()));
    }
};

using BeatdelayRig = BasicBeatdelayRig<LegacyModuleHost>;
using QuietBeatdelayRig = BasicBeatdelayRig<FixedLegacyModuleHost>;
