// RealtimeInstance: one plug-in instance of either generation, driven from
// the audio thread.
//
// It is the host library's Instance<FixedCallbacks> (instance.h): its
// callback answers from a fixed table and counts requests in fixed
// atomics, so the calls made while the audio thread runs (pin changes,
// events, process) allocate nothing, take no lock and throw nothing, and
// the control thread may read the counts meanwhile. Setting up and closing (sample rate, block size, open,
// close) run on the control thread while the audio thread leaves the
// instance alone.
//
// Pin values reach each generation as Instance says, the same way as for
// the renderer's PluginInstance.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "engine/describe/pin_info.h"
#include "plugin_kind.h"
#include "shared_library.h"

class RealtimeInstance {
public:
    // Creates the instance from a loaded library, which MUST outlive it,
    // and reads its pin descriptions. Throws LoadError as the host library
    // does for a library that is no plug-in or makes no instance.
    static std::unique_ptr<RealtimeInstance> create(const SharedLibrary& library);
    virtual ~RealtimeInstance();
    RealtimeInstance(const RealtimeInstance&) = delete;
    RealtimeInstance& operator=(const RealtimeInstance&) = delete;

    virtual PluginKind kind() const = 0;
    const std::vector<PinInfo>& pins() const { return pins_; }

    // What the host only needs to know about, counted while the plug-in
    // runs; any thread may read them.
    virtual uint64_t sleepRequests() const = 0;
    virtual uint64_t unknownRequests() const = 0;  // request numbers play does not serve (answered 0)

    // ---- Control thread ----
    virtual void setSampleRate(float rate) = 0;
    virtual void setBlockSize(int32_t size) = 0;
    virtual void open() = 0;
    // OpClose; the instance is gone afterwards. Safe to call twice.
    virtual void close() = 0;
    // Hands stream pin `pin` its buffer (bound variable, or the answer to
    // GetPinBuffer for a newer-generation pin without one). Call before
    // open. False when the pin cannot take one.
    virtual bool bindStream(int32_t pin, float* buffer) = 0;

    // ---- Audio thread (and the control thread before it starts) ----
    virtual void setClock(uint32_t clock) noexcept = 0;
    // Newer generation: writes a list/int/bool value word into the bound
    // variable. Older generation: nothing (values arrive as events).
    virtual void presetPin(int32_t pin, int32_t word) noexcept = 0;
    // Input pin `pin` gets `status` (and `word`) from sample time `time`.
    virtual void changePin(int32_t pin, int32_t status, int32_t word, uint32_t time) noexcept = 0;
    virtual void process(int32_t start, int32_t count) noexcept = 0;
    // setClock(clock), then process(start, count): one call where a host
    // makes both, as it does every period.
    virtual void processAt(uint32_t clock, int32_t start, int32_t count) noexcept = 0;

protected:
    RealtimeInstance() = default;
    std::vector<PinInfo> pins_;
};
