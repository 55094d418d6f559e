// Quiet rigs: one instance of each real plug-in on the fixed-policy hosts of
// our host library, whose callback allocates nothing and takes no lock, so
// that the allocation ledger sees the plug-in's own heap work only. (The
// recording hosts keep a growing log and a registry behind a mutex: right
// for every other test, wrong for measuring an audio path.)
//
// Guarded buffers are bound to every stream pin and the list pins are set
// before open, as a host that loads a saved patch does.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>

#include "beatdelay/tempo/tempo_pins.h"
#include "guarded_buffer.h"
#include "legacy_module_host.h"
#include "module_host.h"
#include "wavebank/oscillator/oscillator_pins.h"

// The answers both quiet rigs start with.
struct QuietAnswers {
    intptr_t pinCount = OscillatorPinCount;
    uint32_t sampleClock = 0;
};

inline FixedAnswers fixedAnswers(const QuietAnswers& answers) {
    FixedAnswers fixed;
    fixed.pinCount = answers.pinCount;
    fixed.sampleClock = answers.sampleClock;
    return fixed;
}

// An oscillator instance with guarded buffers bound to its four streams.
class QuietWavebank {
public:
    QuietWavebank(const SharedLibrary& library, QuietAnswers answers, std::size_t length = 256)
        : host(library, fixedAnswers(answers)), pitch(length), sync(length), detune(length), output(length) {
        pitch.fill(0.5f);
        sync.fill(0.0f);
        detune.fill(1.0f);
        host.describePins();  // here, not on the audio path: it allocates
        (void)host.bindStream(PinPitch, pitch.data());
        (void)host.bindStream(PinSync, sync.data());
        (void)host.bindStream(PinDetune, detune.data());
        (void)host.bindStream(PinOutput, output.data());
        set(PinWave, 1);
        set(PinUnison, 0);
        set(PinOnOff, 1);
    }

    bool alive() const { return host.alive(); }
    int32_t dispatch(int32_t opcode, int32_t index = 0, int32_t value = 0, void* pointer = nullptr, float real = 0.0f) {
        return host.dispatch(opcode, index, value, pointer, real);
    }
    void open() { host.open(); }
    void close() { host.close(); }
    // The host writes a list selection into the pin's bound variable.
    void set(OscillatorPin pin, int16_t selection) { (void)host.setEnum(pin, selection); }
    void event(const ModuleEvent& e) { host.sendEvent(e); }
    void status(intptr_t pin, int32_t value) {
        ModuleEvent e{};
        e.type = EventPinStatus;
        e.value = value;
        e.target = pin;
        event(e);
    }
    void process(int32_t start, int32_t count) { host.process(start, count); }
    FixedAnswers& answers() { return host.answers(); }
    const FixedRequests& requests() const { return host.requests(); }
    void clearRequests() { host.clearRequests(); }

    FixedModuleHost host;
    GuardedBuffer pitch, sync, detune, output;
};

// A tempo instance with guarded buffers bound to its two streams.
class QuietBeatdelay {
public:
    QuietBeatdelay(const SharedLibrary& library, QuietAnswers answers, std::size_t length = 256)
        : host(library, fixedAnswers(answers)), bpm(length), delay(length) {
        bpm.fill(120.0f);
        host.describePins();
        (void)host.bindStream(PinBpm, bpm.data());
        (void)host.bindStream(PinDelayTime, delay.data());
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
    bool pending() { return host.noPendingEvents() == 0; }
    void process(int32_t start, int32_t count) { host.processBlock(start, count); }
    FixedAnswers& answers() { return host.answers(); }
    const FixedRequests& requests() const { return host.requests(); }
    void clearRequests() { host.clearRequests(); }

    FixedLegacyModuleHost host;
    GuardedBuffer bpm, delay;
};
