// ModuleBase: the host-facing frame of every wavebank module.
//
// A module class derives from ModuleBase, overrides a few virtual operations
// and names its process functions with setProcessFunction. The frame owns the
// HostBlock the host talks to, the pins, and the conversation with the host.
//
// Nothing here throws, logs, locks or keeps global state. All calls into one
// instance come from the host one at a time.
#pragma once

#include <cstdint>

#include "pin.h"
#include "records.h"

class ModuleBase {
public:
    // No request is sent to the host during construction.
    ModuleBase(HostCallback callback, intptr_t hostData) noexcept;
    ModuleBase(const ModuleBase&) = delete;
    ModuleBase& operator=(const ModuleBase&) = delete;
    ModuleBase(ModuleBase&&) = delete;
    ModuleBase& operator=(ModuleBase&&) = delete;

    // ---- Virtual operations, in slot order; every default is harmless. ----

    // Destroys the pins. Sends nothing to the host.
    virtual ~ModuleBase();
    // An input pin's status changed (the pin already shows the new status).
    virtual void onPinStatusChange(Pin& pin);
    // Sorts one event by type: pin status, data, call; others are ignored.
    // A status event for a pin that was not created, or that stayed empty,
    // is ignored as well.
    virtual void handleEvent(const ModuleEvent& event);
    // The opcode table. OpClose is handled by the dispatcher entry, which
    // destroys the object after dispatch returns.
    virtual int32_t dispatch(int32_t opcode, int32_t index, int32_t value, void* pointer, float real);
    // Creates the pins from GetPinCount and getPinProperties. A module's own
    // open calls it. A count of 0 or less, a count above 65536 (no host holds
    // that many pins for one instance) or a pin array that cannot be
    // allocated leaves the instance without pins. A second open releases the
    // pins of the first and creates them anew: Pin pointers taken before are
    // invalid then, so a module takes them again after calling this.
    virtual void open();
    virtual void close();
    virtual void setSampleRate(float rate);
    virtual void setBlockSize(int32_t size);
    virtual float getSampleRate() const;
    virtual int32_t getBlockSize() const;
    // Describes pin `index`; false past the last pin.
    virtual bool getPinProperties(int32_t index, PinProperties& record);
    virtual void resume();
    virtual void onDataEvent(uint32_t time, int32_t value, int16_t extra);
    virtual void onNotify(int32_t value, int32_t index, void* pointer);

    // ---- Used by the module class. ----

    // Sends a request; 0 without a callback. Every request of the frame and
    // of the module class goes through here.
    intptr_t callHost(int32_t opcode, int32_t index, int32_t value, void* pointer, int32_t fourth) const;
    // The host's current sample clock (GetSampleClock), 0 without a callback.
    uint32_t getSampleClock() const;
    // The pin with that index, or null when no such pin was created (any
    // index before open, negative indexes, indexes past the host's count).
    Pin* getPin(int32_t index);
    // Number of pins created at open (0 before open).
    int32_t getPinCount() const { return pinCount; }
    // Names the current process function. On a real change it is stored,
    // written into hostBlock.process and ProcessFunctionChanged is sent.
    void setProcessFunction(ProcessEntry function);
    ProcessEntry getProcessFunction() const { return processFunction; }

    // The entry of member process function F of module class M, callable by
    // the host as (object, start, count). Each process function has an entry
    // of its own, so hostBlock.process changes when the module names another.
    //
    // The stream rule of every module: a call with a negative start or a
    // count of 0 or less reads and writes no stream sample, and no call
    // touches a stream outside [start, start + count).
    // - A negative start or count is no block at all. The entry holds to it
    //   itself: such a call never reaches F, which changes no state of its
    //   own (a sleep countdown, a cached pitch) and sends nothing for it.
    // - A count of 0 from a start of 0 or more is an empty block, and F runs
    //   for it: it MUST read and write no stream sample (`start` may be the
    //   end of the host's buffers), and otherwise does what it does for any
    //   block. Rationale: a host may poll an instance with empty calls, and a
    //   sleeping module's process function answers every call with its
    //   sleep request.
    template <class M, void (M::*F)(int32_t, int32_t)>
    static ProcessEntry entryOf() noexcept {
        return [](void* object, int32_t start, int32_t count) {
            if (start < 0 || count < 0) return;
            (static_cast<M*>(static_cast<ModuleBase*>(object))->*F)(start, count);
        };
    }

    HostBlock* getHostBlock() { return &hostBlock; }
    // The module object as the host sees it (HostBlock::object).
    static ModuleBase* fromObject(void* object) { return static_cast<ModuleBase*>(object); }

    // The base's process function: renders nothing. It is current from
    // construction until the module names another; naming null names it too,
    // so the block never holds an entry the host cannot call.
    static void processNothing(void* object, int32_t start, int32_t count) noexcept;

protected:
    HostCallback hostCallback;     // may be null: every request then yields 0
    HostBlock hostBlock;           // the host's view of this instance
    float sampleRate = 44100.0f;   // as the host last set it
    int32_t blockSize = 1024;      // as the host last set it
    Pin* pins = nullptr;           // created at open; null before
    int32_t pinCount = 0;          // length of `pins`
    ProcessEntry processFunction;  // current process function's entry

private:
    // Releases the pin array (destruction and a second open).
    void releasePins();

    // The block's dispatcher and event entries. The dispatcher destroys the
    // object after dispatch(OpClose) has returned and then touches nothing.
    static int32_t dispatcherEntry(HostBlock* block, int32_t opcode, int32_t index, int32_t value, void* pointer,
                                   float real) noexcept;
    static void eventEntry(void* object, ModuleEvent* event) noexcept;
};

// Provided once per library by its module class: the factory behind
// makeModule and the description behind getModuleProperties. The factory
// returns null when the object cannot be allocated.
ModuleBase* createModule(HostCallback callback, intptr_t hostData) noexcept;
bool fillModuleProperties(ModuleProperties& record) noexcept;
