// Instance: one instance of a plug-in of either generation, driven the way
// the host drives it, behind one interface. What drives a plug-in's life
// (the renderer and the checks through PluginInstance, the live engine
// through RealtimeInstance, the allocation and heap checks directly) goes
// through it, so that a pin value reaches a plug-in the same way whoever
// sends it. This is the one place that says how:
//
//   pin kind           newer generation                 older generation
//   stream buffer      address into the bound variable, address into the bound
//                      else the answer to GetPinBuffer  variable (else none)
//   list, bool, int    value into the bound variable    the value word of a
//                      (bound_variable.h), then         time-stamped
//                      EventPinStatus at once           EventPinStatus (OpAddEvent)
//   forwarded          EventPinStatus only              that event; the plug-in
//                                                       sends ForwardPinValue
//
// A newer-generation change takes effect at the next process call; an
// older-generation one at exactly its sample inside processBlock.
//
// `Callbacks` is the callback policy of the instance host underneath
// (instance_host.h): FixedCallbacks (the default: answers from a table,
// safe on the audio path) or RecordingHost (every request logged, answers
// from a HostScript). Every hook has a harmless default: no observer of the
// pin descriptions, the default answers, the host's callback.
//
// Creation from an InstancePlan allocates nothing of the host's: the pins
// are described into a fixed table (kMaxPins of them, as many as any host
// describes), so that a check may create and end instances while the
// allocation ledger counts. With FixedCallbacks nothing of an instance's
// life allocates.
//
// After close, close and presetPin do nothing, bindStream answers false and
// setClock only sets the answer; any other call is misuse and throws
// std::logic_error, as the instance host does.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <utility>

#include "bound_variable.h"
#include "fixed_callbacks.h"
#include "instance_plan.h"
#include "legacy_module_host.h"
#include "module_host.h"
#include "recording_host.h"

// How the instance is made; the defaults are what a host does.
struct InstanceOptions {
    Callback callback = Callback::Recording;  // Null: the plug-in gets no host callback at all
    intptr_t hostData = 0;                    // newer generation: fourth argument of makeModule
};

// Sees each pin description once, as the instance is created: (pin index,
// the generation's record). The default sees nothing.
struct IgnorePinDescriptions {
    template <class Record>
    void operator()(int32_t, const Record&) const noexcept {}
};

template <class Callbacks = FixedCallbacks>
class Instance {
public:
    using Answers = typename Callbacks::Answers;
    using NewerHost = BasicModuleHost<Callbacks>;
    using OlderHost = BasicLegacyModuleHost<Callbacks>;
    static constexpr int32_t kMaxPins = InstanceHost<ModuleGeneration, Callbacks>::kMaxDescribedPins;

    // Creates the instance (makeModule / main) and describes its pins,
    // asking pin 0, 1, 2... until the plug-in answers 0; `seen` gets each
    // description. Throws LoadError as the instance hosts do.
    template <class Observer = IgnorePinDescriptions>
    explicit Instance(const InstancePlan& plan, Answers answers = {}, Observer&& seen = {},
                      InstanceOptions options = {})
        : kind_(plan.kind) {
        if (kind_ == PluginKind::Module) {
            ModuleHostOptions made;
            made.callback = options.callback;
            made.hostData = options.hostData;
            newer_.emplace(*plan.library, plan.exports, std::move(answers), made);
            describe(*newer_, seen);
        } else {
            older_.emplace(*plan.library, plan.main, std::move(answers), options.callback);
            describe(*older_, seen);
        }
    }
    Instance(const Instance&) = delete;
    Instance& operator=(const Instance&) = delete;

    PluginKind kind() const { return kind_; }
    bool newer() const { return kind_ == PluginKind::Module; }
    bool alive() const { return newer_ ? newer_->alive() : older_->alive(); }
    int32_t pinCount() const { return pinCount_; }

    // The callback policy: its answers and the requests it saw.
    Callbacks& callbacks() { return newer_ ? static_cast<Callbacks&>(*newer_) : static_cast<Callbacks&>(*older_); }
    const Callbacks& callbacks() const {
        return newer_ ? static_cast<const Callbacks&>(*newer_) : static_cast<const Callbacks&>(*older_);
    }
    // The instance host of the instance's generation (null for the other),
    // for a check that calls what only one generation has.
    NewerHost* newerHost() { return newer_ ? &*newer_ : nullptr; }
    OlderHost* olderHost() { return older_ ? &*older_ : nullptr; }

    // ---- Life cycle ----
    void setSampleRate(float rate) {
        visit([&](auto& host) { host.setSampleRate(rate); });
    }
    void setBlockSize(int32_t size) {
        visit([&](auto& host) { host.setBlockSize(size); });
    }
    void open() {
        visit([](auto& host) { host.open(); });
    }
    void resume() {
        visit([](auto& host) { host.resume(); });
    }
    // OpClose; the instance is gone afterwards. Safe to call twice.
    void close() {
        visit([](auto& host) {
            if (host.alive()) host.close();
        });
    }

    // ---- Pins ----

    // The answer to GetSampleClock from now on (and the time a newer-
    // generation status event is stamped with).
    void setClock(uint32_t clock) noexcept { callbacks().setSampleClock(clock); }

    // Hands stream pin `pin` its buffer (see the table). Call before open.
    // False, keeping nothing, for a pin that is no stream or cannot take one.
    bool bindStream(int32_t pin, float* buffer) {
        const BoundPin* bound = described(pin);
        if (bound == nullptr || bound->datatype != DtFloatStream || !alive()) return false;
        if (bound->variable != nullptr) {
            writeBoundStream(bound->variable, buffer);
            return true;
        }
        return newer() && callbacks().servePinBuffer(pin, buffer);
    }

    // Newer generation: a list, bool or int value word into the pin's bound
    // variable, without any event (the host's state before open). Older
    // generation: nothing, its values arrive only as events.
    void presetPin(int32_t pin, int32_t word) noexcept {
        const BoundPin* bound = described(pin);
        if (bound == nullptr || bound->variable == nullptr || !newer() || !alive()) return;
        (void)writeBoundValue(bound->variable, bound->datatype, word);
    }

    // Input pin `pin` gets `status` (and, for list, bool, int and forwarded
    // pins, the value `word`) from sample time `time` on; see the table.
    void changePin(int32_t pin, int32_t status, int32_t word, uint32_t time) {
        if (newer_) {
            presetPin(pin, word);
            setClock(time);
            newer_->sendPinStatus(pin, status);  // stamped with the clock just set
        } else {
            (void)older_->addPinChange(time, static_cast<uint32_t>(pin), status, word);
        }
    }

    // One block: `count` samples from offset `start` of every buffer.
    void process(int32_t start, int32_t count) {
        if (newer_)
            newer_->process(start, count);
        else
            older_->processBlock(start, count);
    }

    // ---- Anything else, for the validator ----

    // Any opcode through the dispatcher entry.
    int32_t dispatch(int32_t opcode, int32_t index = 0, int32_t value = 0, void* pointer = nullptr, float real = 0.0f) {
        return visit([&](auto& host) { return host.dispatch(opcode, index, value, pointer, real); });
    }
    // Any event: newer generation through the event entry at once; older as
    // a time-stamped OpAddEvent record with param2 0.
    void event(uint32_t time, int32_t type, int32_t value, intptr_t target) {
        if (newer_) {
            ModuleEvent event{};
            event.time = time;
            event.type = type;
            event.value = value;
            event.target = target;
            newer_->sendEvent(event);
        } else {
            (void)older_->addEvent(time, type, value, 0, static_cast<uint32_t>(target));
        }
    }

private:
    // What the host keeps of a pin's description to reach it.
    struct BoundPin {
        void* variable = nullptr;
        int32_t datatype = -1;
    };

    template <class F>
    decltype(auto) visit(F&& f) {
        if (newer_) return f(*newer_);
        return f(*older_);
    }

    template <class Host, class Observer>
    void describe(Host& host, Observer& seen) {
        for (pinCount_ = 0; pinCount_ < kMaxPins; ++pinCount_) {
            typename Host::PinRecord record{};
            if (!host.getPinProperties(pinCount_, record)) break;
            pins_[static_cast<std::size_t>(pinCount_)] = BoundPin{record.variable, record.datatype};
            seen(pinCount_, record);
        }
        callbacks().setPinCount(pinCount_);
    }

    const BoundPin* described(int32_t pin) const {
        if (pin < 0 || pin >= pinCount_) return nullptr;
        return &pins_[static_cast<std::size_t>(pin)];
    }

    PluginKind kind_;
    std::optional<NewerHost> newer_;
    std::optional<OlderHost> older_;
    std::array<BoundPin, kMaxPins> pins_{};
    int32_t pinCount_ = 0;
};
