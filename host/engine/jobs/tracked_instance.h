// TrackedInstance: a PluginInstance that marks every call it passes on to
// the instance it wraps in the CallTracker, so that a crash or a hang is
// reported with the call it happened in.
#pragma once

#include "engine/jobs/call_tracker.h"
#include "engine/instance/plugin_instance.h"

class TrackedInstance final : public PluginInstance {
public:
    // `inner` MUST outlive this object.
    explicit TrackedInstance(PluginInstance& inner) : inner_(inner) { pins_ = inner.pins(); }

    PluginKind kind() const override { return inner_.kind(); }
    RecordingHost& host() override { return inner_.host(); }

    void setSampleRate(float rate) override {
        TrackedScope call("setting the sample rate");
        inner_.setSampleRate(rate);
    }
    void setBlockSize(int32_t size) override {
        TrackedScope call("setting the block size");
        inner_.setBlockSize(size);
    }
    void open() override {
        TrackedScope call("open");
        inner_.open();
    }
    void close() override {
        TrackedScope call("close");
        inner_.close();
    }
    bool bindStream(int32_t pin, float* buffer) override {
        TrackedScope call("handing over a stream buffer", pin);
        return inner_.bindStream(pin, buffer);
    }
    void presetPin(int32_t pin, int32_t word) override { inner_.presetPin(pin, word); }
    void changePin(int32_t pin, int32_t status, int32_t word, uint32_t time) override {
        TrackedScope call("a pin change", pin);
        inner_.changePin(pin, status, word, time);
    }
    void process(int32_t start, int32_t count) override {
        const int64_t clock = host().script().sampleClock;
        TrackedScope call("process", clock, clock + count - 1);
        inner_.process(start, count);
    }
    int32_t rawDispatch(int32_t opcode, int32_t index, int32_t value, void* pointer, float real) override {
        TrackedScope call("the dispatcher", opcode);
        return inner_.rawDispatch(opcode, index, value, pointer, real);
    }
    void rawEvent(uint32_t time, int32_t type, int32_t value, intptr_t target) override {
        TrackedScope call("an event", type);
        inner_.rawEvent(time, type, value, target);
    }

private:
    PluginInstance& inner_;
};
