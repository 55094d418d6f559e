#include "module_base.h"

#include <cstring>
#include <new>

namespace {

// The most pins open creates. A host holds a handful of pins per instance;
// a larger count is a broken answer to GetPinCount and is treated as a pin
// array that cannot be allocated. It also keeps count * sizeof(Pin) far from
// overflowing on 32-bit targets.
constexpr int32_t kMaxPinCount = 65536;

}  // namespace

ModuleBase::ModuleBase(HostCallback callback, intptr_t hostData) noexcept
    : hostCallback(callback), hostBlock{}, processFunction(&ModuleBase::processNothing) {
    std::memset(&hostBlock, 0, sizeof hostBlock);
    hostBlock.magic = kHostBlockMagic;
    hostBlock.flags = 1;
    hostBlock.hostData = hostData;
    hostBlock.object = this;
    hostBlock.dispatcher = &ModuleBase::dispatcherEntry;
    hostBlock.process = processFunction;
    hostBlock.event = &ModuleBase::eventEntry;
}

ModuleBase::~ModuleBase() { releasePins(); }

// ---- Block entries. ----

int32_t ModuleBase::dispatcherEntry(HostBlock* block, int32_t opcode, int32_t index, int32_t value, void* pointer,
                                    float real) noexcept {
    if (block == nullptr || block->object == nullptr) return 0;
    ModuleBase* module = fromObject(block->object);
    const int32_t result = module->dispatch(opcode, index, value, pointer, real);
    // The block lives inside the object: after this nothing of it is read.
    if (opcode == OpClose) delete module;
    return result;
}

void ModuleBase::eventEntry(void* object, ModuleEvent* event) noexcept {
    if (object == nullptr || event == nullptr) return;
    fromObject(object)->handleEvent(*event);
}

void ModuleBase::processNothing(void*, int32_t, int32_t) noexcept {}

// ---- Virtual operations. ----

void ModuleBase::onPinStatusChange(Pin&) {}

void ModuleBase::handleEvent(const ModuleEvent& event) {
    switch (event.type) {
    case EventPinStatus:
        // Range-tested before narrowing, so that a wide target cannot
        // alias a real pin index.
        if (event.target >= 0 && event.target < pinCount) {
            pins[event.target].applyStatus(event.value);
        }
        break;
    case EventData: onDataEvent(event.time, event.value, event.extra); break;
    case EventCall:
        if (event.target != 0) {
            reinterpret_cast<EventCallEntry>(event.target)(static_cast<void*>(this));
        }
        break;
    default: break;
    }
}

int32_t ModuleBase::dispatch(int32_t opcode, int32_t index, int32_t value, void* pointer, float real) {
    switch (opcode) {
    case OpOpen: open(); return 0;
    case OpClose: close(); return 1;
    case OpSetSampleRate: setSampleRate(real); return 0;
    case OpSetBlockSize: setBlockSize(value); return 0;
    case OpGetPinProperties:
        if (pointer == nullptr) return 0;
        return getPinProperties(index, *static_cast<PinProperties*>(pointer)) ? 1 : 0;
    case OpResume: resume(); return 0;
    case OpNotify: onNotify(value, index, pointer); return 0;
    default: return 0;
    }
}

void ModuleBase::open() {
    releasePins();

    // The answer is a 32-bit integer; on 64-bit targets only the low half of
    // the result counts, whatever the host left in the upper one.
    const auto count = static_cast<int32_t>(callHost(GetPinCount, 0, 0, nullptr, 0));
    if (count > 0 && count <= kMaxPinCount) {
        pins = new (std::nothrow) Pin[static_cast<size_t>(count)];
        if (pins != nullptr) pinCount = count;
    }

    PinProperties record;
    int32_t j = 0;
    for (;; ++j) {
        std::memset(&record, 0, sizeof record);
        if (!getPinProperties(j, record)) break;
        // Tested after the question, so the module is asked about index
        // count as well.
        if (j >= pinCount) break;
        pins[j].attach(this, j, record.datatype, record.variable);
    }
    if (j == 0) return;

    // The loop has moved past the last attached pin's description.
    std::memset(&record, 0, sizeof record);
    getPinProperties(j - 1, record);
    if ((record.flags & kPinRepeat) != 0) {
        for (int32_t k = j; k < pinCount; ++k) pins[k].attach(this, k, record.datatype, nullptr);
    }
}

void ModuleBase::close() {}

void ModuleBase::setSampleRate(float rate) { sampleRate = rate; }

void ModuleBase::setBlockSize(int32_t size) { blockSize = size; }

float ModuleBase::getSampleRate() const { return sampleRate; }

int32_t ModuleBase::getBlockSize() const { return blockSize; }

bool ModuleBase::getPinProperties(int32_t, PinProperties&) { return false; }

void ModuleBase::resume() {}

void ModuleBase::onDataEvent(uint32_t, int32_t, int16_t) {}

void ModuleBase::onNotify(int32_t, int32_t, void*) {}

// ---- Used by the module class. ----

intptr_t ModuleBase::callHost(int32_t opcode, int32_t index, int32_t value, void* pointer, int32_t fourth) const {
    if (hostCallback == nullptr) return 0;
    // The block's address is the instance's identity towards the host.
    return hostCallback(const_cast<HostBlock*>(&hostBlock), opcode, index, value, pointer, fourth);
}

uint32_t ModuleBase::getSampleClock() const {
    // The clock is a 32-bit word; on 64-bit targets only its low half counts.
    return static_cast<uint32_t>(callHost(GetSampleClock, 0, 0, nullptr, 0));
}

Pin* ModuleBase::getPin(int32_t index) {
    if (index < 0 || index >= pinCount) return nullptr;
    return &pins[index];
}

void ModuleBase::setProcessFunction(ProcessEntry function) {
    if (function == nullptr) function = &ModuleBase::processNothing;
    if (function == processFunction) return;
    processFunction = function;
    // The host may read the block while it handles the request.
    hostBlock.process = function;
    callHost(ProcessFunctionChanged, 0, 0, nullptr, 0);
}

void ModuleBase::releasePins() {
    delete[] pins;
    pins = nullptr;
    pinCount = 0;
}
