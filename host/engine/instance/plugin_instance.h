// PluginInstance: one recording instance of a plug-in of either generation
// behind a virtual interface, for the renderer, the checks, the bench and
// the demo, and for wrappers that watch each call (TrackedInstance). It is
// the host library's Instance<RecordingHost> (instance.h), which says how
// each pin value reaches each generation.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "legacy_module_host.h"
#include "module_host.h"
#include "engine/describe/pin_info.h"
#include "plugin_kind.h"

class PluginInstance {
public:
    // Creates the instance (makeModule / main) from a loaded library, which
    // MUST outlive it, and reads its pin descriptions.
    static std::unique_ptr<PluginInstance> create(const SharedLibrary& library);
    virtual ~PluginInstance() = default;

    virtual PluginKind kind() const = 0;
    virtual RecordingHost& host() = 0;
    const std::vector<PinInfo>& pins() const { return pins_; }

    virtual void setSampleRate(float rate) = 0;
    virtual void setBlockSize(int32_t size) = 0;
    virtual void open() = 0;
    virtual void close() = 0;

    // The pin calls below are Instance's (instance.h).
    // Hands stream pin `pin` its buffer. False when the pin cannot take one.
    virtual bool bindStream(int32_t pin, float* buffer) = 0;
    // Newer generation: a list/int/bool value into the bound variable, no
    // event. Older generation: nothing.
    virtual void presetPin(int32_t pin, int32_t word) = 0;
    // An input pin's status (and, for list/int/bool/forwarded pins, its
    // new value word) from sample time `time` on.
    virtual void changePin(int32_t pin, int32_t status, int32_t word, uint32_t time) = 0;
    // The host's sample clock as GetSampleClock answers it.
    void setClock(uint32_t clock) { host().script().sampleClock = clock; }
    // One block: `count` samples from offset `start` of every buffer.
    virtual void process(int32_t start, int32_t count) = 0;

    // For the validator: any opcode through the dispatcher entry, and any
    // event (newer generation: through the event entry at once; older: as
    // a time-stamped OpAddEvent record with param2 0).
    virtual int32_t rawDispatch(int32_t opcode, int32_t index, int32_t value, void* pointer, float real) = 0;
    virtual void rawEvent(uint32_t time, int32_t type, int32_t value, intptr_t target) = 0;

protected:
    std::vector<PinInfo> pins_;
};
