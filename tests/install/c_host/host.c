/* A host of a few lines in C, written against the installed interface
 * headers only: loads a wavebank-generation plug-in, binds a buffer to
 * every stream pin, renders one block at 440 Hz and prints what came out.
 * The install check builds it with pkg-config and with find_package. */
#include <dlfcn.h>
#include <math.h>
#include <pinworks/records.h>
#include <stdio.h>
#include <string.h>

enum { kBlock = 256, kMaxPins = 16 };

static float buffers[kMaxPins][kBlock];
static int32_t pinCount;

static intptr_t answer(HostBlock* block, int32_t opcode, int32_t index, int32_t value, void* pointer, int32_t fourth) {
    (void)block, (void)value, (void)pointer, (void)fourth;
    if (opcode == GetPinCount) return pinCount;
    if (opcode == GetPinBuffer && index >= 0 && index < pinCount) return (intptr_t)buffers[index];
    return 0;
}

int main(int argc, char** argv) {
    if (argc != 2) {
        fprintf(stderr, "usage: %s LIBWAVEBANK.so\n", argv[0]);
        return 2;
    }
    void* library = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
    if (library == NULL) {
        fprintf(stderr, "%s\n", dlerror());
        return 3;
    }
    GetModulePropertiesEntry properties = (GetModulePropertiesEntry)dlsym(library, "getModuleProperties");
    MakeModuleEntry make = (MakeModuleEntry)dlsym(library, "makeModule");
    ModuleProperties module;
    memset(&module, 0, sizeof module);
    if (properties == NULL || make == NULL || properties(0, &module) != 1) {
        fprintf(stderr, "%s: not a module of the newer generation\n", argv[1]);
        return 3;
    }

    /* The host's pins are the module's own: count them first. */
    PinProperties pins[kMaxPins];
    HostBlock* probe = make(0, kModuleKind, answer, 0);
    if (probe == NULL) return 4;
    while (pinCount < kMaxPins) {
        memset(&pins[pinCount], 0, sizeof pins[pinCount]);
        if (!probe->dispatcher(probe, OpGetPinProperties, pinCount, 0, &pins[pinCount], 0.0f)) break;
        ++pinCount;
    }
    probe->dispatcher(probe, OpClose, 0, 0, NULL, 0.0f);

    HostBlock* block = make(0, kModuleKind, answer, 0);
    if (block == NULL) return 4;
    block->dispatcher(block, OpSetSampleRate, 0, 0, NULL, 48000.0f);
    block->dispatcher(block, OpSetBlockSize, 0, kBlock, NULL, 0.0f);
    int output = -1;
    for (int32_t i = 0; i < pinCount; ++i) {
        PinProperties pin;
        memset(&pin, 0, sizeof pin);
        block->dispatcher(block, OpGetPinProperties, i, 0, &pin, 0.0f);
        if (pin.datatype != DtFloatStream || pin.variable == NULL) continue;
        /* Pitch 0.5 is 440 Hz; every other input holds 0. */
        if (pin.direction == DirectionInput && strcmp(pin.name, "Pitch") == 0)
            for (int s = 0; s < kBlock; ++s) buffers[i][s] = 0.5f;
        *(float**)pin.variable = buffers[i];
        if (pin.direction == DirectionOutput) output = i;
    }
    block->dispatcher(block, OpOpen, 0, 0, NULL, 0.0f);
    if (output < 0) return 4;
    block->process(block->object, 0, kBlock);

    float peak = 0.0f;
    int crossings = 0;
    for (int s = 0; s < kBlock; ++s) {
        if (fabsf(buffers[output][s]) > peak) peak = fabsf(buffers[output][s]);
        if (s > 0 && (buffers[output][s - 1] < 0.0f) != (buffers[output][s] < 0.0f)) ++crossings;
    }
    printf("%s: rendered %d samples of \"%s\": peak %.3f, %d zero crossings\n", argv[1], kBlock, module.name,
           (double)peak, crossings);
    block->dispatcher(block, OpClose, 0, 0, NULL, 0.0f);
    dlclose(library);
    return peak > 0.0f ? 0 : 1;
}
