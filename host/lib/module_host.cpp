#include "module_host.h"

#include <cstring>
#include <sstream>
#include <stdexcept>

namespace {

// A bit pattern no plug-in should ever read back: an event record that the
// host has taken back.
constexpr unsigned char kTakenBack = 0xA5;

}  // namespace

static_assert(sizeof(EventCallEntry) == sizeof(intptr_t), "an entry address fits ModuleEvent::target");

intptr_t ModuleHost::callback(HostBlock* block, int32_t opcode, int32_t index, int32_t value, void* pointer,
                              int32_t fourth) noexcept {
    return receive(block, opcode, index, value, pointer, fourth);
}

ModuleHost::ModuleHost(const std::string& path, HostScript script, ModuleHostOptions options)
    : RecordingHost(std::move(script)), owned_(SharedLibrary::open(path)), library_(&*owned_) {
    create(options);
}

ModuleHost::ModuleHost(const SharedLibrary& library, HostScript script, ModuleHostOptions options)
    : RecordingHost(std::move(script)), library_(&library) {
    create(options);
}

void ModuleHost::create(const ModuleHostOptions& options) {
    exports_ = resolveModuleExports(*library_);

    propertiesResult_ = exports_.getModuleProperties(options.index, &properties_);

    HostBlock* made = nullptr;
    {
        CreationScope creating(*this);
        made = exports_.makeModule(options.index, options.kind,
                                   options.callback == Callback::Recording ? &ModuleHost::callback : nullptr,
                                   options.hostData);
    }
    if (made == nullptr) {
        std::ostringstream problem;
        problem << "makeModule(" << options.index << ", " << options.kind << ") returned null";
        throw LoadError(library_->path(), problem.str());
    }
    if (made->magic != kHostBlockMagic) {
        std::ostringstream problem;
        problem << "makeModule returned a block with magic 0x" << std::hex << made->magic << " instead of 0x"
                << kHostBlockMagic << ": not a module block";
        throw LoadError(library_->path(), problem.str());
    }
    block_ = made;
    attachBlock(block_);
    rethrowHookFailure();
}

ModuleHost::~ModuleHost() {
    if (block_ != nullptr) {
        try {
            close();
        } catch (...) {
            // A hook failing during close has nobody left to tell.
        }
    }
}

HostBlock& ModuleHost::liveBlock() const {
    if (block_ == nullptr) throw std::logic_error("ModuleHost: the instance is closed");
    return *block_;
}

int32_t ModuleHost::dispatch(int32_t opcode, int32_t index, int32_t value, void* pointer, float real) {
    HostBlock& block = liveBlock();
    const int32_t result = block.dispatcher(&block, opcode, index, value, pointer, real);
    if (opcode == OpClose) {
        // The block went with the instance; its address may come back for
        // the next instance.
        block_ = nullptr;
        pins_.clear();
        detachBlock();
    }
    rethrowHookFailure();
    return result;
}

int32_t ModuleHost::open() { return dispatch(OpOpen); }
int32_t ModuleHost::close() { return dispatch(OpClose); }
int32_t ModuleHost::setSampleRate(float rate) { return dispatch(OpSetSampleRate, 0, 0, nullptr, rate); }
int32_t ModuleHost::setBlockSize(int32_t size) { return dispatch(OpSetBlockSize, 0, size); }
int32_t ModuleHost::resume() { return dispatch(OpResume); }

bool ModuleHost::getPinProperties(int32_t pin, PinProperties& record) {
    return dispatch(OpGetPinProperties, pin, 0, &record) != 0;
}

std::optional<PinProperties> ModuleHost::getPinProperties(int32_t pin) {
    PinProperties record{};
    if (!getPinProperties(pin, record)) return std::nullopt;
    return record;
}

const std::vector<PinProperties>& ModuleHost::describePins() {
    pins_.clear();
    for (int32_t pin = 0; pin < kMaxDescribedPins; ++pin) {
        std::optional<PinProperties> record = getPinProperties(pin);
        if (!record) break;
        pins_.push_back(*record);
    }
    return pins_;
}

const PinProperties* ModuleHost::describedPin(int32_t pin, int32_t datatype) {
    if (pins_.empty()) describePins();
    if (pin < 0 || static_cast<std::size_t>(pin) >= pins_.size()) return nullptr;
    const PinProperties& record = pins_[static_cast<std::size_t>(pin)];
    if (record.variable == nullptr || record.datatype != datatype) return nullptr;
    return &record;
}

bool ModuleHost::bindStream(int32_t pin, float* buffer) {
    const PinProperties* record = describedPin(pin, DtFloatStream);
    if (record == nullptr) return false;
    std::memcpy(record->variable, &buffer, sizeof buffer);
    return true;
}

bool ModuleHost::setEnum(int32_t pin, int16_t selection) {
    const PinProperties* record = describedPin(pin, DtEnum);
    if (record == nullptr) return false;
    std::memcpy(record->variable, &selection, sizeof selection);
    return true;
}

bool ModuleHost::setBool(int32_t pin, bool on) {
    const PinProperties* record = describedPin(pin, DtBool);
    if (record == nullptr) return false;
    const unsigned char byte = on ? 1 : 0;
    std::memcpy(record->variable, &byte, sizeof byte);
    return true;
}

bool ModuleHost::setInt(int32_t pin, int32_t value) {
    const PinProperties* record = describedPin(pin, DtInt);
    if (record == nullptr) return false;
    std::memcpy(record->variable, &value, sizeof value);
    return true;
}

void ModuleHost::sendEvent(const ModuleEvent& event) {
    HostBlock& block = liveBlock();
    ModuleEvent copy = event;
    block.event(block.object, &copy);
    std::memset(static_cast<void*>(&copy), kTakenBack, sizeof copy);
    rethrowHookFailure();
}

void ModuleHost::sendPinStatus(int32_t pin, int32_t status) {
    ModuleEvent event{};
    event.time = script().sampleClock;
    event.type = EventPinStatus;
    event.value = status;
    event.target = pin;
    sendEvent(event);
}

void ModuleHost::sendData(uint32_t time, int32_t value, int16_t extra) {
    ModuleEvent event{};
    event.time = time;
    event.type = EventData;
    event.value = value;
    event.extra = extra;
    sendEvent(event);
}

void ModuleHost::sendCall(EventCallEntry entry) {
    ModuleEvent event{};
    event.time = script().sampleClock;
    event.type = EventCall;
    std::memcpy(&event.target, &entry, sizeof entry);
    sendEvent(event);
}

void ModuleHost::process(int32_t start, int32_t count) {
    HostBlock& block = liveBlock();
    block.process(block.object, start, count);
    rethrowHookFailure();
}

intptr_t ModuleHost::answer(const HostRequest& request) {
    if (request.opcode == GetPinBuffer) {
        auto found = script().pinBuffers.find(request.index);
        if (found != script().pinBuffers.end()) return reinterpret_cast<intptr_t>(found->second);
    }
    return RecordingHost::answer(request);
}
