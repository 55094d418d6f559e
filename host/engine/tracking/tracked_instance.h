// TrackedInstance: a PluginInstance that marks every call it passes on to
// the instance it wraps in the CallTracker, so that a crash or a hang is
// reported with the call it happened in.
#pragma once

#include "engine/tracking/call_tracker.h"
#include "engine/instance/plugin_instance.h"

class TrackedInstance final : public PluginInstance {
public:
    // `inner` MUST outlive this object.
    explicit TrackedInstance(PluginInstance& inner, CallTiming timing = CallTiming::Timed)
        : inner_(inner), timing_(timing) {
        pins_ = inner.pins();
    }

    PluginKind kind() const override { return inner_.kind(); }
    RecordingHost& host() override { return inner_.host(); }

    void setSampleRate(float rate) override {
        TrackedScope call("setting the sample rate", -1, -1, timing_);
        inner_.setSampleRate(rate);
    }
    void setBlockSize(int32_t size) override {
        TrackedScope call("setting the block size", -1, -1, timing_);
        inner_.setBlockSize(size);
    }
    void open() override {
        TrackedScope call("open", -1, -1, timing_);
        inner_.open();
    }
    void close() override {
        TrackedScope call("close", -1, -1, timing_);
        inner_.close();
    }
    bool bindStream(int32_t pin, float* buffer) override {
        TrackedScope call("handing over a stream buffer", pin, -1, timing_);
        return inner_.bindStream(pin, buffer);
    }
    void presetPin(int32_t pin, int32_t word) override { inner_.presetPin(pin, word); }
    void changePin(int32_t pin, int32_t status, int32_t word, uint32_t time) override {
        TrackedScope call("a pin change", pin, -1, timing_);
        inner_.changePin(pin, status, word, time);
    }
    void process(int32_t start, int32_t count) override {
        const int64_t clock = host().script().sampleClock;
        TrackedScope call("process", clock, clock + count - 1, timing_);
        inner_.process(start, count);
    }
    int32_t rawDispatch(int32_t opcode, int32_t index, int32_t value, void* pointer, float real) override {
        TrackedScope call("the dispatcher", opcode, -1, timing_);
        return inner_.rawDispatch(opcode, index, value, pointer, real);
    }
    void rawEvent(uint32_t time, int32_t type, int32_t value, intptr_t target) override {
        TrackedScope call("an event", type, -1, timing_);
        inner_.rawEvent(time, type, value, target);
    }

private:
    PluginInstance& inner_;
    CallTiming timing_;
};
