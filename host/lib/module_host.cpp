#include "module_host.h"

#include "bound_variable.h"

#include <cstring>
#include <sstream>
#include <stdexcept>

namespace {

// A bit pattern no plug-in should ever read back: an event record that the
// host has taken back.
constexpr unsigned char kTakenBack = 0xA5;

}  // namespace

static_assert(sizeof(EventCallEntry) == sizeof(intptr_t), "an entry address fits ModuleEvent::target");

template <class Callbacks>
BasicModuleHost<Callbacks>::BasicModuleHost(const std::string& path, typename Callbacks::Answers answers,
                                            ModuleHostOptions options)
    : Base(path, std::move(answers)) {
    exports_ = resolveModuleExports(this->library());
    create(options);
}

template <class Callbacks>
BasicModuleHost<Callbacks>::BasicModuleHost(const SharedLibrary& library, typename Callbacks::Answers answers,
                                            ModuleHostOptions options)
    : Base(library, std::move(answers)) {
    exports_ = resolveModuleExports(this->library());
    create(options);
}

template <class Callbacks>
BasicModuleHost<Callbacks>::BasicModuleHost(const SharedLibrary& library, const ModuleExports& exports,
                                            typename Callbacks::Answers answers, ModuleHostOptions options)
    : Base(library, std::move(answers)), exports_(exports) {
    create(options);
}

template <class Callbacks>
void BasicModuleHost<Callbacks>::create(const ModuleHostOptions& options) {
    propertiesResult_ = exports_.getModuleProperties(options.index, &properties_);

    HostBlock* made = nullptr;
    {
        typename Callbacks::CreationScope creating(*this);
        made = exports_.makeModule(options.index, options.kind, Base::callbackFor(options.callback == Callback::Null),
                                   options.hostData);
    }
    if (made == nullptr && !options.acceptNull) {
        std::ostringstream problem;
        problem << "makeModule(" << options.index << ", " << options.kind << ")";
        this->adopt(made, problem.str());
    }
    this->adopt(made, "makeModule", options.keepWrongMagic, options.acceptNull);
}

template <class Callbacks>
bool BasicModuleHost<Callbacks>::setValue(int32_t pin, int32_t datatype, int32_t word) {
    const PinProperties* record = this->describedPin(pin, datatype);
    return record != nullptr && writeBoundValue(record->variable, datatype, word);
}

template <class Callbacks>
void BasicModuleHost<Callbacks>::sendEvent(const ModuleEvent& event) {
    HostBlock& block = this->liveBlock();
    ModuleEvent copy = event;
    block.event(block.object, &copy);
    std::memset(static_cast<void*>(&copy), kTakenBack, sizeof copy);
    this->afterCall();
}

template <class Callbacks>
void BasicModuleHost<Callbacks>::deliverEvent(ModuleEvent* event) {
    HostBlock& block = this->liveBlock();
    block.event(block.object, event);
    this->afterCall();
}

template <class Callbacks>
void BasicModuleHost<Callbacks>::sendPinStatus(int32_t pin, int32_t status) {
    ModuleEvent event{};
    event.time = this->currentClock();
    event.type = EventPinStatus;
    event.value = status;
    event.target = pin;
    sendEvent(event);
}

template <class Callbacks>
void BasicModuleHost<Callbacks>::sendData(uint32_t time, int32_t value, int16_t extra) {
    ModuleEvent event{};
    event.time = time;
    event.type = EventData;
    event.value = value;
    event.extra = extra;
    sendEvent(event);
}

template <class Callbacks>
void BasicModuleHost<Callbacks>::sendCall(EventCallEntry entry) {
    ModuleEvent event{};
    event.time = this->currentClock();
    event.type = EventCall;
    std::memcpy(&event.target, &entry, sizeof entry);
    sendEvent(event);
}

template class BasicModuleHost<RecordingHost>;
template class BasicModuleHost<FixedCallbacks>;
