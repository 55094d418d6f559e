/* A small correct one-pin module of the newer generation, written in C
 * against the records header alone, as a host writer's first plug-in would
 * be, with one heap habit chosen at build time by HEAP_HABIT, for the
 * validator's heap check:
 *
 *   0  tidy: one calloc in makeModule, one free at close;
 *   1  also builds a table on its first open and keeps it for good (a
 *      one-time allocation, which is no leak);
 *   2  also keeps one byte per life (allocated at open, never freed).
 *
 *   pin 0 "Out", a stream output: 0.5 on every sample asked for. */
#include <stdlib.h>

#include "records.h"

#ifndef HEAP_HABIT
#error "HEAP_HABIT names the heap habit of this variant"
#endif

#if defined(_WIN32)
#define HEAP_EXPORT
#else
#define HEAP_EXPORT __attribute__((visibility("default")))
#endif

typedef struct Instance {
    HostBlock block;
    float* out;
    int32_t opened;
} Instance;

static float* lazyTable = NULL;         /* HEAP_HABIT 1: built once, on the first open */
static void* volatile forgotten = NULL; /* HEAP_HABIT 2: the latest byte kept */

static Instance* instanceOf(void* object) { return (Instance*)object; }

static void process(void* object, int32_t start, int32_t count) {
    Instance* self = instanceOf(object);
    if (!self->opened || self->out == NULL || start < 0 || count <= 0) return;
    const float value = lazyTable != NULL ? lazyTable[0] : 0.5f;
    for (int32_t i = 0; i < count; ++i) self->out[start + i] = value;
}

static void event(void* object, ModuleEvent* record) {
    (void)object;
    (void)record;
}

static int32_t dispatcher(HostBlock* block, int32_t opcode, int32_t index, int32_t value, void* pointer, float real) {
    (void)value;
    (void)real;
    Instance* self = instanceOf(block->object);
    switch (opcode) {
    case OpOpen:
        if (HEAP_HABIT == 1 && lazyTable == NULL) {
            lazyTable = (float*)malloc(256 * sizeof(float));
            if (lazyTable != NULL)
                for (int i = 0; i < 256; ++i) lazyTable[i] = 0.5f;
        }
        /* Forgotten on purpose: one byte more for every life. */
        if (HEAP_HABIT == 2) forgotten = malloc(1);
        self->opened = 1;
        return 0;
    case OpClose: free(self); return 0;
    case OpGetPinProperties: {
        if (index != 0 || pointer == NULL) return 0;
        PinProperties* record = (PinProperties*)pointer;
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

HEAP_EXPORT int32_t getModuleProperties(int32_t index, ModuleProperties* record) {
    if (record == NULL) return 0;
    record->interfaceVersion = kInterfaceVersion;
    if (index != 0) return 0;
    record->name = "Heap habits";
    record->identifier = "Heap habits";
    record->about = "A one-pin module for the validator's heap check";
    return 1;
}

HEAP_EXPORT HostBlock* makeModule(int32_t index, int32_t kind, HostCallback callback, intptr_t hostData) {
    (void)callback;
    if (index != 0 || kind != kModuleKind) return NULL;
    Instance* self = (Instance*)calloc(1, sizeof(Instance));
    if (self == NULL) return NULL;
    self->block.magic = kHostBlockMagic;
    self->block.flags = 1;
    self->block.hostData = hostData;
    self->block.object = self;
    self->block.dispatcher = &dispatcher;
    self->block.process = &process;
    self->block.event = &event;
    return &self->block;
}
