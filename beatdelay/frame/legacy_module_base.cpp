#include "legacy_module_base.h"

#include <algorithm>
#include <cstring>
#include <new>

LegacyModuleBase::LegacyModuleBase(LegacyHostCallback callback) noexcept
    : hostCallback(callback), processFunction(&LegacyModuleBase::renderNothing) {
    std::memset(&hostBlock, 0, sizeof hostBlock);
    hostBlock.magic = kLegacyHostBlockMagic;
    hostBlock.dispatcher = &LegacyModuleBase::dispatcherEntry;
    hostBlock.object = this;
    hostBlock.word3 = 1;
    hostBlock.processEntry = &LegacyModuleBase::processEntry;
}

LegacyModuleBase::~LegacyModuleBase() { releasePins(); }

// ---- Entries ----

int32_t LegacyModuleBase::dispatcherEntry(LegacyHostBlock* block, int32_t opcode, int32_t index, int32_t value,
                                          void* pointer, float real) noexcept {
    if (block == nullptr || block->object == nullptr) return 0;
    LegacyModuleBase* self = fromBlock(block);
    if (opcode != legacy::OpClose) return self->dispatch(opcode, index, value, pointer, real);
    self->dispatch(opcode, index, value, pointer, real);
    delete self;
    return 1;
}

void LegacyModuleBase::processEntry(LegacyHostBlock* block, int32_t start, int32_t count) noexcept {
    if (block == nullptr || block->object == nullptr) return;
    fromBlock(block)->processBlock(start, count);
}

// ---- Virtual operations ----

void LegacyModuleBase::onPinStatusChange(LegacyPin&) {}

void LegacyModuleBase::processBlock(int32_t start, int32_t count) {
    // Before anything is read: a process function past this point may take
    // its stretch as given.
    if (start < 0 || count <= 0) return;
    uint32_t clock = sampleClock;
    int32_t remaining = count;
    while (const TimedEvent* next = events.head()) {
        const int32_t ahead = EventList::ahead(next->time, clock);
        if (ahead >= remaining) break;  // at or after the end: a later block's
        if (ahead > 0) {
            render(start, ahead);
            // Unsigned, so that a host's start near INT32_MAX cannot overflow.
            start = static_cast<int32_t>(static_cast<uint32_t>(start) + static_cast<uint32_t>(ahead));
            remaining -= ahead;
            clock = next->time;
            sampleClock = clock;
        }
        // Due now, or overdue: applied at the current position.
        TimedEvent* due = events.unlinkHead();
        handleEvent(*due);
        events.release(due);
    }
    render(start, remaining);
    sampleClock = clock + static_cast<uint32_t>(remaining);
}

int32_t LegacyModuleBase::dispatch(int32_t opcode, int32_t index, int32_t value, void* pointer, float real) {
    switch (opcode) {
    case legacy::OpOpen: open(); return 0;
    case legacy::OpClose: close(); return 0;
    case legacy::OpSetSampleRate: setSampleRate(real); return 0;
    case legacy::OpSetBlockSize: setBlockSize(value); return 0;
    case legacy::OpQueryA: return hostQueryA(pointer) ? 1 : 0;
    case legacy::OpQueryB: return hostQueryB(pointer) ? 1 : 0;
    case legacy::OpGetPinProperties:
        if (pointer == nullptr) return 0;
        return getPinProperties(index, *static_cast<LegacyPinProperties*>(pointer)) ? 1 : 0;
    case legacy::OpAddEvent:
        if (pointer != nullptr) {
            LegacyEventRecord record;
            std::memcpy(&record, pointer, sizeof record);
            insertEvent(record);
        }
        return 0;
    case legacy::OpResume: resume(); return 0;
    case legacy::OpDescribeModule:
        if (pointer == nullptr) return 0;
        return describeModule(*static_cast<LegacyModuleProperties*>(pointer)) ? 1 : 0;
    case legacy::OpNoPendingEvents: return hasPendingEvents() ? 0 : 1;
    default: return 0;
    }
}

void LegacyModuleBase::open() {
    setSampleClock(static_cast<uint32_t>(callHost(legacy::GetSampleClock, 0, 0, nullptr, 0)));
    events.reorderFrom(sampleClock);
    // A refusal leaves fewer nodes; the list then grows as events come.
    (void)events.reserve(EventList::kReservedNodes);

    LegacyPinProperties record{};
    int32_t declared = 0;
    while (declared < kMaxPinCount && getPinProperties(declared, record)) ++declared;
    const auto hostCount = static_cast<int32_t>(callHost(legacy::GetPinCount, 0, 0, nullptr, 0));

    // A second open starts over rather than leaking the first array.
    releasePins();
    // Without a declared pin there is no binding for extra pins to copy.
    const int32_t count = declared == 0 ? 0 : std::max(declared, std::min(hostCount, kMaxPinCount));
    if (count == 0) return;
    pins = new (std::nothrow) LegacyPin[static_cast<size_t>(count)];
    if (pins == nullptr) return;  // the instance runs on without pins
    pinCount = count;

    // Asked until the module answers false, as in the count above, so the
    // number past the last declared pin is asked here too. The bound test
    // after the question only stops a module that now declares more pins
    // than it did a moment ago from running past the array.
    int32_t j = 0;
    while (getPinProperties(j, record)) {
        if (j >= count) break;
        pins[j].attach(this, j, record.datatype, record.variable);
        ++j;
    }
    // Extra pins the host asked for repeat the last declared pin's binding.
    void* lastVariable = nullptr;
    int32_t lastDatatype = LegacyPin::kNoDatatype;
    if (j > 0 && getPinProperties(j - 1, record)) {
        lastVariable = record.variable;
        lastDatatype = record.datatype;
    }
    for (int32_t k = j; k < count; ++k) pins[k].attach(this, k, lastDatatype, lastVariable);
}

void LegacyModuleBase::close() {}

void LegacyModuleBase::processIdle(int32_t, int32_t) {}

void LegacyModuleBase::setSampleRate(float rate) { sampleRate = rate; }

void LegacyModuleBase::setBlockSize(int32_t size) { blockSize = size; }

float LegacyModuleBase::getSampleRate() const { return sampleRate; }

int32_t LegacyModuleBase::getBlockSize() const { return blockSize; }

void LegacyModuleBase::handleEvent(const TimedEvent& event) {
    switch (event.type) {
    case legacy::EventPinStatus:
        if (event.target < static_cast<uint32_t>(pinCount)) pins[event.target].applyChange(event.param1, event.param2);
        break;
    case legacy::EventData: onDataEvent(event.time, event.param1, static_cast<int16_t>(event.param2)); break;
    default: break;
    }
}

bool LegacyModuleBase::describeModule(LegacyModuleProperties&) { return false; }

bool LegacyModuleBase::getPinProperties(int32_t, LegacyPinProperties&) { return false; }

bool LegacyModuleBase::hostQueryB(void*) { return false; }

bool LegacyModuleBase::hostQueryA(void*) { return false; }

void LegacyModuleBase::resume() {
    setSampleClock(static_cast<uint32_t>(callHost(legacy::GetSampleClock, 0, 0, nullptr, 0)));
    events.raiseOverdueTo(sampleClock);
}

void LegacyModuleBase::onDataEvent(uint32_t, int32_t, int16_t) {}

// ---- Used by the module class ----

intptr_t LegacyModuleBase::callHost(int32_t opcode, int32_t index, int32_t value, void* pointer, int32_t fourth) {
    if (hostCallback == nullptr) return 0;
    return hostCallback(&hostBlock, opcode, index, value, pointer, fourth);
}

LegacyPin* LegacyModuleBase::getPin(int32_t number) {
    if (number < 0 || number >= pinCount) return nullptr;
    return &pins[number];
}

void LegacyModuleBase::insertEvent(const LegacyEventRecord& record) { events.insert(record, sampleClock); }

void LegacyModuleBase::renderNothing(int32_t, int32_t) {}

void LegacyModuleBase::releasePins() {
    delete[] pins;
    pins = nullptr;
    pinCount = 0;
}
