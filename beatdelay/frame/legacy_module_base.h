// LegacyModuleBase: the host-facing frame of every beatdelay module.
//
// A module class derives from LegacyModuleBase, overrides a few virtual
// operations and names its process function with setProcessFunction. The
// frame owns the LegacyHostBlock the host talks to, the pins, the queue of
// time-stamped pin changes, and the conversation with the host.
//
// The host reaches an instance only through its block: `dispatcher` for the
// opcodes, `processEntry` for one block of samples. The host never calls a
// process function itself: processBlock renders each block in stretches
// between event times and applies every event at its exact sample.
//
// Nothing here throws, logs, locks or keeps global state. All calls into one
// instance come from the host one at a time.
#pragma once

#include <cstdint>
#include <type_traits>

#include "event_list.h"
#include "legacy_pin.h"
#include "legacy_records.h"

class LegacyModuleBase {
public:
    // A process function: renders `count` samples from offset `start` of
    // every pin buffer. A member function of the module class, called on the
    // module object by processBlock only.
    using ProcessFunction = void (LegacyModuleBase::*)(int32_t start, int32_t count);

    // Upper bound on the pins of one instance. A host answer beyond it is not
    // a real pin count, and honouring it would try to allocate gigabytes.
    static constexpr int32_t kMaxPinCount = 1024;

    // Writes the block; sends nothing to the host.
    explicit LegacyModuleBase(LegacyHostCallback callback) noexcept;
    LegacyModuleBase(const LegacyModuleBase&) = delete;
    LegacyModuleBase& operator=(const LegacyModuleBase&) = delete;
    LegacyModuleBase(LegacyModuleBase&&) = delete;
    LegacyModuleBase& operator=(LegacyModuleBase&&) = delete;

    // ---- Virtual operations, in slot order; every default is harmless. ----

    // An input pin's status or value changed; the pin already holds them.
    virtual void onPinStatusChange(LegacyPin& pin);
    // Frees the pins and every event node, pending or spare. Sends nothing.
    virtual ~LegacyModuleBase();
    // Renders one block, split at the times of the events due inside it.
    // The stream rule of every module: a call with a negative start or a
    // count of 0 or less reads and writes no stream sample, and no call
    // touches a stream outside [start, start + count). Such a call is no
    // block at all: it applies no event and leaves the sample clock where it
    // is, so the events stay pending for the next real block.
    virtual void processBlock(int32_t start, int32_t count);
    // The opcode table (legacy::LegacyModuleOp); unknown opcodes answer 0.
    // OpClose runs close(); the dispatcher entry then destroys the object.
    virtual int32_t dispatch(int32_t opcode, int32_t index, int32_t value, void* pointer, float real);
    // Reads the host's sample clock, reserves the event list's first nodes
    // (EventList::kReservedNodes) and creates the pins. A module class that
    // replaces open MUST call this one first.
    virtual void open();
    virtual void close();
    // Does nothing. Never called through the table: the instance starts with
    // a do-nothing process function of its own (renderNothing).
    virtual void processIdle(int32_t start, int32_t count);
    virtual void setSampleRate(float rate);
    virtual void setBlockSize(int32_t size);
    virtual float getSampleRate() const;
    virtual int32_t getBlockSize() const;
    // Applies one due event: a pin change goes to its pin (events naming no
    // existing pin do nothing), a data event to onDataEvent, others nowhere.
    virtual void handleEvent(const TimedEvent& event);
    // Fills the module's texts; false leaves the record untouched.
    virtual bool describeModule(LegacyModuleProperties& record);
    // Describes pin `index`; false past the last pin, record untouched.
    virtual bool getPinProperties(int32_t index, LegacyPinProperties& record);
    virtual bool hostQueryB(void* pointer);
    virtual bool hostQueryA(void* pointer);
    // Rereads the host's sample clock; overdue events move up to it.
    virtual void resume();
    // An EventData event: its time, param1 and the low 16 bits of param2.
    virtual void onDataEvent(uint32_t time, int32_t value, int16_t extra);

    // ---- Used by the module class and the pins. ----

    // Sends a request to the host; answers 0 and sends nothing without a
    // callback. `pointer` may carry a number (a sample time, zero-extended).
    intptr_t callHost(int32_t opcode, int32_t index, int32_t value, void* pointer, int32_t fourth);

    // The pin with that number, or null when there is no such pin (before
    // open, or past the array).
    LegacyPin* getPin(int32_t number);
    int32_t getPinCount() const { return pinCount; }

    // The absolute sample time of the next sample to be rendered: during a
    // process function call, that of its first sample; during handleEvent,
    // the event's time (or the current position for an overdue event).
    uint32_t getSampleClock() const { return sampleClock; }
    void setSampleClock(uint32_t time) { sampleClock = time; }

    // Names the process function that renders from now on. `function` is a
    // member of the module class M; the host is told nothing.
    template <class M>
    void setProcessFunction(void (M::*function)(int32_t, int32_t)) {
        static_assert(std::is_base_of_v<LegacyModuleBase, M>, "a process function is a member of the module");
        processFunction = static_cast<ProcessFunction>(function);
    }

    // Copies the host's record into the event list (OpAddEvent), in a spare
    // node when there is one. When none is spare and none can be allocated
    // the event is dropped; nothing else changes.
    void insertEvent(const LegacyEventRecord& record);
    bool hasPendingEvents() const { return !events.empty(); }

    LegacyHostBlock* getHostBlock() { return &hostBlock; }
    // The module object behind a block the host passes back.
    static LegacyModuleBase* fromBlock(LegacyHostBlock* block) { return static_cast<LegacyModuleBase*>(block->object); }

    // The block's two entries, as the host calls them.
    static int32_t dispatcherEntry(LegacyHostBlock* block, int32_t opcode, int32_t index, int32_t value, void* pointer,
                                   float real) noexcept;
    static void processEntry(LegacyHostBlock* block, int32_t start, int32_t count) noexcept;

protected:
    LegacyHostCallback hostCallback;  // may be null: every request then yields 0
    LegacyHostBlock hostBlock;        // the host's view of this instance
    float sampleRate = 44100.0f;      // as the host last set it
    int32_t blockSize = 1024;         // as the host last set it
    LegacyPin* pins = nullptr;        // created at open; null before
    int32_t pinCount = 0;             // length of `pins`
    uint32_t sampleClock = 0;         // sample time of the next sample to render
    ProcessFunction processFunction;  // current process function
    EventList events;                 // events waiting for their sample time, and the spare nodes

private:
    // The instance's process function until the module names its own.
    void renderNothing(int32_t start, int32_t count);
    // Calls the current process function on this object.
    void render(int32_t start, int32_t count) { (this->*processFunction)(start, count); }
    void releasePins();
};

// Provided once per library by its module class: creates one instance, or
// returns null when the object cannot be allocated. Behind the export `main`.
LegacyModuleBase* createLegacyModule(LegacyHostCallback callback) noexcept;
