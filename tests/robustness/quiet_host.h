// Quiet hosts: stand-in hosts of both generations whose callback allocates
// nothing and takes no lock, so that the allocation ledger sees the
// plug-in's own heap work only. (The recording hosts of our host library
// keep a growing log and a registry behind a mutex: right for every other
// test, wrong for measuring an audio path.)
//
// Each loads nothing itself: it drives an instance of a plug-in already
// loaded through the host library's SharedLibrary, by the entries of the
// instance's block, exactly as the host calls them. The requests of the
// plug-in land in a fixed array. One quiet host at a time.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <initializer_list>

#include "guarded_buffer.h"
#include "legacy_records.h"
#include "module_exports.h"
#include "beatdelay/tempo/tempo_pins.h"
#include "wavebank/oscillator/oscillator_pins.h"
#include "records.h"
#include "shared_library.h"

// The request numbers a plug-in sent, in order, without allocating.
class QuietRequests {
public:
    void add(int32_t opcode) {
        if (count_ < kCapacity)
            opcodes_[count_++] = opcode;
        else
            overflowed_ = true;
    }
    void clear() {
        count_ = 0;
        overflowed_ = false;
    }
    int count() const { return count_; }
    int countOf(int32_t opcode) const {
        int n = 0;
        for (int i = 0; i < count_; ++i) n += opcodes_[i] == opcode ? 1 : 0;
        return n;
    }
    // True when every request was one of `allowed` (and none was lost).
    bool onlyFrom(std::initializer_list<int32_t> allowed) const {
        if (overflowed_) return false;
        for (int i = 0; i < count_; ++i) {
            bool found = false;
            for (int32_t a : allowed) found = found || opcodes_[i] == a;
            if (!found) return false;
        }
        return true;
    }

private:
    static constexpr int kCapacity = 4096;
    int32_t opcodes_[kCapacity] = {};
    int count_ = 0;
    bool overflowed_ = false;
};

// The answers both quiet hosts give.
struct QuietAnswers {
    intptr_t pinCount = 7;
    uint32_t sampleClock = 0;
};

// An oscillator instance with guarded buffers bound to its four streams.
class QuietWavebank {
public:
    QuietWavebank(const SharedLibrary& library, QuietAnswers answers, std::size_t length = 256)
        : pitch(length), sync(length), detune(length), output(length), answers_(answers) {
        active = this;
        const ModuleExports exports = resolveModuleExports(library);
        block_ = exports.makeModule(0, kModuleKind, &QuietWavebank::callback, 0);
        if (block_ == nullptr) return;
        for (int32_t pin = 0; pin < 8; ++pin) {
            std::memset(&pins_[pin], 0, sizeof pins_[pin]);
            if (dispatch(OpGetPinProperties, pin, 0, &pins_[pin]) == 0) break;
            described_ = pin + 1;
        }
        pitch.fill(0.5f);
        sync.fill(0.0f);
        detune.fill(1.0f);
        bind(PinPitch, pitch);
        bind(PinSync, sync);
        bind(PinDetune, detune);
        bind(PinOutput, output);
        set(PinWave, 1);
        set(PinUnison, 0);
        set(PinOnOff, 1);
    }
    ~QuietWavebank() {
        if (block_ != nullptr) close();
        active = nullptr;
    }
    QuietWavebank(const QuietWavebank&) = delete;
    QuietWavebank& operator=(const QuietWavebank&) = delete;

    bool alive() const { return block_ != nullptr; }
    int32_t dispatch(int32_t opcode, int32_t index = 0, int32_t value = 0, void* pointer = nullptr, float real = 0.0f) {
        return block_->dispatcher(block_, opcode, index, value, pointer, real);
    }
    void open() { dispatch(OpOpen); }
    void close() {
        dispatch(OpClose);
        block_ = nullptr;
    }
    // The host writes a list selection into the pin's bound variable.
    void set(OscillatorPin pin, int16_t selection) {
        if (pin < described_ && pins_[pin].variable != nullptr)
            std::memcpy(pins_[pin].variable, &selection, sizeof selection);
    }
    void event(const ModuleEvent& e) {
        ModuleEvent copy = e;
        block_->event(block_->object, &copy);
    }
    void status(intptr_t pin, int32_t value) {
        ModuleEvent e{};
        e.type = EventPinStatus;
        e.value = value;
        e.target = pin;
        event(e);
    }
    void process(int32_t start, int32_t count) { block_->process(block_->object, start, count); }

    QuietAnswers& answers() { return answers_; }
    QuietRequests requests;
    GuardedBuffer pitch, sync, detune, output;

private:
    static intptr_t callback(HostBlock*, int32_t opcode, int32_t, int32_t, void*, int32_t) {
        active->requests.add(opcode);
        switch (opcode) {
        case GetPinCount: return active->answers_.pinCount;
        case GetSampleClock: return static_cast<intptr_t>(active->answers_.sampleClock);
        default: return 0;
        }
    }
    void bind(OscillatorPin pin, GuardedBuffer& buffer) {
        float* address = buffer.data();
        if (pin < described_ && pins_[pin].variable != nullptr)
            std::memcpy(pins_[pin].variable, &address, sizeof address);
    }

    static inline QuietWavebank* active = nullptr;
    QuietAnswers answers_;
    HostBlock* block_ = nullptr;
    PinProperties pins_[8] = {};
    int32_t described_ = 0;  // pins described: 0 to described_ - 1
};

// A tempo instance with guarded buffers bound to its two streams.
class QuietBeatdelay {
public:
    QuietBeatdelay(const SharedLibrary& library, QuietAnswers answers, std::size_t length = 256)
        : bpm(length), delay(length), answers_(answers) {
        active = this;
        block_ = resolveLegacyMain(library)(&QuietBeatdelay::callback);
        if (block_ == nullptr) return;
        bpm.fill(120.0f);
        bind(PinBpm, bpm);
        bind(PinDelayTime, delay);
    }
    ~QuietBeatdelay() {
        if (block_ != nullptr) close();
        active = nullptr;
    }
    QuietBeatdelay(const QuietBeatdelay&) = delete;
    QuietBeatdelay& operator=(const QuietBeatdelay&) = delete;

    bool alive() const { return block_ != nullptr; }
    int32_t dispatch(int32_t opcode, int32_t index = 0, int32_t value = 0, void* pointer = nullptr, float real = 0.0f) {
        return block_->dispatcher(block_, opcode, index, value, pointer, real);
    }
    void open() { dispatch(legacy::OpOpen); }
    void close() {
        dispatch(legacy::OpClose);
        block_ = nullptr;
    }
    int32_t addEvent(uint32_t time, int32_t type, int32_t param1, int32_t param2, uint32_t target) {
        LegacyEventRecord record{time, type, param1, param2, target};
        return dispatch(legacy::OpAddEvent, 0, 0, &record);
    }
    bool pending() { return dispatch(legacy::OpNoPendingEvents) == 0; }
    void process(int32_t start, int32_t count) { block_->processEntry(block_, start, count); }

    QuietAnswers& answers() { return answers_; }
    QuietRequests requests;
    GuardedBuffer bpm, delay;

private:
    static intptr_t callback(LegacyHostBlock*, int32_t opcode, int32_t, int32_t, void*, int32_t) {
        active->requests.add(opcode);
        switch (opcode) {
        case legacy::GetPinCount: return active->answers_.pinCount;
        case legacy::GetSampleClock: return static_cast<intptr_t>(active->answers_.sampleClock);
        default: return 0;
        }
    }
    void bind(TempoPin pin, GuardedBuffer& buffer) {
        LegacyPinProperties record{};
        if (dispatch(legacy::OpGetPinProperties, static_cast<int32_t>(pin), 0, &record) == 0) return;
        float* address = buffer.data();
        if (record.variable != nullptr) std::memcpy(record.variable, &address, sizeof address);
    }

    static inline QuietBeatdelay* active = nullptr;
    QuietAnswers answers_;
    LegacyHostBlock* block_ = nullptr;
};
