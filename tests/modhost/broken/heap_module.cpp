// A small correct one-pin module of the newer generation written against
// the records alone, without our frame, with one heap habit chosen at build
// time by HEAP_HABIT, for the validator's heap check:
//
//   0  tidy: one calloc in makeModule, one free at close;
//   1  also builds a table on its first open and keeps it for good (a
//      one-time allocation, which is no leak);
//   2  also keeps one byte per life (allocated at open, never freed).
//
//   pin 0 "Out", a stream output: 0.5 on every sample asked for.
#include <cstdlib>
#include <cstring>

#include "exports.h"
#include "records.h"

#ifndef HEAP_HABIT
#error "HEAP_HABIT names the heap habit of this variant"
#endif

namespace {

struct Instance {
    HostBlock block;
    float* out;
    int32_t opened;
};

float* lazyTable = nullptr;          // HEAP_HABIT 1: built once, on the first open
void* volatile forgotten = nullptr;  // HEAP_HABIT 2: the latest byte kept

Instance* instanceOf(void* object) { return static_cast<Instance*>(object); }

void process(void* object, int32_t start, int32_t count) noexcept {
    Instance* self = instanceOf(object);
    if (!self->opened || self->out == nullptr || start < 0 || count <= 0) return;
    const float value = lazyTable != nullptr ? lazyTable[0] : 0.5f;
    for (int32_t i = 0; i < count; ++i) self->out[start + i] = value;
}

void event(void*, ModuleEvent*) noexcept {}

int32_t dispatcher(HostBlock* block, int32_t opcode, int32_t index, int32_t, void* pointer, float) noexcept {
    Instance* self = instanceOf(block->object);
    switch (opcode) {
    case OpOpen:
        if (HEAP_HABIT == 1 && lazyTable == nullptr) {
            lazyTable = static_cast<float*>(std::malloc(256 * sizeof(float)));
            if (lazyTable != nullptr)
                for (int i = 0; i < 256; ++i) lazyTable[i] = 0.5f;
        }
        if (HEAP_HABIT == 2) {
            // Forgotten on purpose: one byte more for every life.
            forgotten = std::malloc(1);
        }
        self->opened = 1;
        return 0;
    case OpClose: std::free(self); return 0;
    case OpGetPinProperties: {
        if (index != 0 || pointer == nullptr) return 0;
        auto* record = static_cast<PinProperties*>(pointer);
        record->variable = &self->out;
        record->direction = DirectionOutput;
        record->datatype = DtFloatStream;
        record->name = "Out";
        record->defaultText = "0";
        return 1;
    }
    default: return 0;
    }
}

}  // namespace

extern "C" WAVEBANK_EXPORT int32_t getModuleProperties(int32_t index, ModuleProperties* record) noexcept {
    if (record == nullptr) return 0;
    record->interfaceVersion = kInterfaceVersion;
    if (index != 0) return 0;
    record->name = "Heap habits";
    record->identifier = "Heap habits";
    record->about = "A one-pin module for the validator's heap check";
    return 1;
}

extern "C" WAVEBANK_EXPORT HostBlock* makeModule(int32_t index, int32_t kind, HostCallback,
                                                 intptr_t hostData) noexcept {
    if (index != 0 || kind != kModuleKind) return nullptr;
    auto* self = static_cast<Instance*>(std::calloc(1, sizeof(Instance)));
    if (self == nullptr) return nullptr;
    self->block.magic = kHostBlockMagic;
    self->block.flags = 1;
    self->block.hostData = hostData;
    self->block.object = self;
    self->block.dispatcher = &dispatcher;
    self->block.process = &process;
    self->block.event = &event;
    return &self->block;
}
