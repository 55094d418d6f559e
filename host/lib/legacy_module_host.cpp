#include "legacy_module_host.h"

#include <cstring>
#include <sstream>
#include <stdexcept>

#include "module_exports.h"

namespace {

// What the host's event record holds once OpAddEvent has returned.
constexpr unsigned char kTakenBack = 0xA5;

}  // namespace

intptr_t LegacyModuleHost::callback(LegacyHostBlock* block, int32_t opcode, int32_t index, int32_t value, void* pointer,
                                    int32_t fourth) noexcept {
    return receive(block, opcode, index, value, pointer, fourth);
}

LegacyModuleHost::LegacyModuleHost(const std::string& path, HostScript script, Callback callback)
    : RecordingHost(std::move(script)), owned_(SharedLibrary::open(path)), library_(&*owned_), callback_(callback) {
    create();
}

LegacyModuleHost::LegacyModuleHost(const SharedLibrary& library, HostScript script, Callback callback)
    : RecordingHost(std::move(script)), library_(&library), callback_(callback) {
    create();
}

void LegacyModuleHost::create() {
    main_ = resolveLegacyMain(*library_);

    LegacyHostBlock* made = nullptr;
    {
        CreationScope creating(*this);
        made = main_(callback_ == Callback::Recording ? &LegacyModuleHost::callback : nullptr);
    }
    if (made == nullptr) throw LoadError(library_->path(), "main returned null");
    if (made->magic != kLegacyHostBlockMagic) {
        std::ostringstream problem;
        problem << "main returned a block with magic 0x" << std::hex << made->magic << " instead of 0x"
                << kLegacyHostBlockMagic << ": not a legacy module block";
        throw LoadError(library_->path(), problem.str());
    }
    block_ = made;
    attachBlock(block_);
    rethrowHookFailure();
}

LegacyModuleHost::~LegacyModuleHost() {
    if (block_ != nullptr) {
        try {
            close();
        } catch (...) {
            // A hook failing during close has nobody left to tell.
        }
    }
}

LegacyHostBlock& LegacyModuleHost::liveBlock() const {
    if (block_ == nullptr) throw std::logic_error("LegacyModuleHost: the instance is closed");
    return *block_;
}

int32_t LegacyModuleHost::dispatch(int32_t opcode, int32_t index, int32_t value, void* pointer, float real) {
    LegacyHostBlock& block = liveBlock();
    const int32_t result = block.dispatcher(&block, opcode, index, value, pointer, real);
    if (opcode == legacy::OpClose) {
        block_ = nullptr;
        pins_.clear();
        detachBlock();
    }
    rethrowHookFailure();
    return result;
}

int32_t LegacyModuleHost::open() { return dispatch(legacy::OpOpen); }
int32_t LegacyModuleHost::close() { return dispatch(legacy::OpClose); }
int32_t LegacyModuleHost::setSampleRate(float rate) { return dispatch(legacy::OpSetSampleRate, 0, 0, nullptr, rate); }
int32_t LegacyModuleHost::setBlockSize(int32_t size) { return dispatch(legacy::OpSetBlockSize, 0, size); }
int32_t LegacyModuleHost::resume() { return dispatch(legacy::OpResume); }
int32_t LegacyModuleHost::noPendingEvents() { return dispatch(legacy::OpNoPendingEvents); }

bool LegacyModuleHost::describeModule(LegacyModuleProperties& record) {
    return dispatch(legacy::OpDescribeModule, 0, 0, &record) != 0;
}

std::optional<LegacyModuleProperties> LegacyModuleHost::describeModule() {
    LegacyModuleProperties record{};
    if (!describeModule(record)) return std::nullopt;
    return record;
}

bool LegacyModuleHost::getPinProperties(int32_t pin, LegacyPinProperties& record) {
    return dispatch(legacy::OpGetPinProperties, pin, 0, &record) != 0;
}

std::optional<LegacyPinProperties> LegacyModuleHost::getPinProperties(int32_t pin) {
    LegacyPinProperties record{};
    if (!getPinProperties(pin, record)) return std::nullopt;
    return record;
}

const std::vector<LegacyPinProperties>& LegacyModuleHost::describePins() {
    pins_.clear();
    for (int32_t pin = 0; pin < kMaxDescribedPins; ++pin) {
        std::optional<LegacyPinProperties> record = getPinProperties(pin);
        if (!record) break;
        pins_.push_back(*record);
    }
    return pins_;
}

int32_t LegacyModuleHost::addEvent(uint32_t time, int32_t type, int32_t param1, int32_t param2, uint32_t target) {
    LegacyEventRecord record{time, type, param1, param2, target};
    const int32_t result = dispatch(legacy::OpAddEvent, 0, 0, &record);
    // The plug-in was to copy the record; a kept reference now reads this.
    std::memset(static_cast<void*>(&record), kTakenBack, sizeof record);
    return result;
}

int32_t LegacyModuleHost::addPinChange(uint32_t time, uint32_t pin, int32_t status, int32_t value) {
    return addEvent(time, legacy::EventPinStatus, status, value, pin);
}

void LegacyModuleHost::processBlock(int32_t start, int32_t count) {
    LegacyHostBlock& block = liveBlock();
    block.processEntry(&block, start, count);
    rethrowHookFailure();
}

bool LegacyModuleHost::bindStream(int32_t pin, float* buffer) {
    if (pins_.empty()) describePins();
    if (pin < 0 || static_cast<std::size_t>(pin) >= pins_.size()) return false;
    const LegacyPinProperties& record = pins_[static_cast<std::size_t>(pin)];
    if (record.variable == nullptr || record.datatype != legacy::DtFloatStream) return false;
    std::memcpy(record.variable, &buffer, sizeof buffer);
    return true;
}
