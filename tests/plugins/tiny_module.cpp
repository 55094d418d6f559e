// A tiny newer-generation module with one deliberate fault, chosen at build
// time by TINY_FAULT, for the validator's tests: each variant must fail
// validation with the check that names its fault, and TINY_FAULT 0 (no
// fault) must pass.
//
//   pins: 0 "In" stream input, 1 "Mode" list input (Half=0,Full=1),
//         2 "Out" stream output; Out = In times 0.5 or 1.
#include <new>

#include "module_base.h"

#ifndef TINY_FAULT
#error "TINY_FAULT names the fault of this variant"
#endif

enum Fault {
    None = 0,
    WrongMagic = 1,         // the block's magic is not the interface's
    ExtraExport = 2,        // exports a debugging function besides the two
    WritePastBlock = 3,     // writes one sample past start + count
    UnwrittenSample = 4,    // leaves the last sample of each call unwritten
    AllocateInProcess = 5,  // allocates a scratch buffer in every process call
    CrashOnZeroCount = 6,   // dereferences null for a count of 0
    CrashInProcess = 7,     // dereferences null in the process call rendering sample 1024
    CrashInCreate = 8,      // dereferences null in makeModule, while the instance is made
    NanOutput = 9,          // writes NaN for every sample
    ExitAtLoad = 10,        // the library's start-up code calls exit(0)
    ClampInPlace = 11,      // writes 0.5 over an In sample above 0.5, in the host's buffer
    HangOnSeven = 12,       // never returns from a block of 7 samples
    ReadPastBlock = 13,     // reads the input sample at start + count, which it never uses
    HangInCreate = 14,      // never returns from makeModule: the instance is never finished
};

namespace {

volatile unsigned hanging = 0;

class TinyModule final : public ModuleBase {
public:
    TinyModule(HostCallback callback, intptr_t hostData) noexcept : ModuleBase(callback, hostData) {
        if (TINY_FAULT == WrongMagic) hostBlock.magic = 0xdeadbeefu;
        if (TINY_FAULT == CrashInCreate) crash();
        while (TINY_FAULT == HangInCreate) hanging = hanging + 1;
    }

    void open() override {
        ModuleBase::open();
        // The frame's entry passes an empty block (count 0) on to render.
        setProcessFunction(entryOf<TinyModule, &TinyModule::render>());
    }

    bool getPinProperties(int32_t index, PinProperties& record) override {
        switch (index) {
        case 0:
            record.variable = &inBuffer;
            record.direction = DirectionInput;
            record.datatype = DtFloatStream;
            record.name = "In";
            record.defaultText = "0";
            return true;
        case 1:
            record.variable = &mode;
            record.direction = DirectionInput;
            record.datatype = DtEnum;
            record.name = "Mode";
            record.defaultText = "1";
            record.listText = "Half=0,Full=1";
            return true;
        case 2:
            record.variable = &outBuffer;
            record.direction = DirectionOutput;
            record.datatype = DtFloatStream;
            record.name = "Out";
            record.defaultText = "0";
            return true;
        default: return false;
        }
    }

    static void crash() {
        volatile float* nowhere = nullptr;
        *nowhere = 1.0f;
    }

    void render(int32_t start, int32_t count) {
        if (TINY_FAULT == CrashOnZeroCount && count == 0) crash();
        if (TINY_FAULT == CrashInProcess && getSampleClock() >= 1024) crash();
        if (TINY_FAULT == ClampInPlace)
            for (int32_t i = start; i < start + count; ++i)
                if (inBuffer[i] > 0.5f) inBuffer[i] = 0.5f;
        if (TINY_FAULT == HangOnSeven && count == 7) {
            volatile bool forever = true;
            while (forever) {}
        }
        const float gain = mode == 1 ? 1.0f : 0.5f;
        int32_t end = start + count;
        if (TINY_FAULT == UnwrittenSample && count > 0) --end;
        if (TINY_FAULT == WritePastBlock && count > 0) ++end;
        if (TINY_FAULT == ReadPastBlock) peeked = inBuffer[end];
        float* scratch = nullptr;
        if (TINY_FAULT == AllocateInProcess) scratch = new (std::nothrow) float[64];
        for (int32_t i = start; i < end; ++i)
            outBuffer[i] = TINY_FAULT == NanOutput ? __builtin_nanf("") : inBuffer[i] * gain;
        delete[] scratch;
    }

private:
    float* inBuffer = nullptr;
    float* outBuffer = nullptr;
    int16_t mode = 1;
    volatile float peeked = 0.0f;  // ReadPastBlock: where the stray read goes
};

}  // namespace

ModuleBase* createModule(HostCallback callback, intptr_t hostData) noexcept {
    return new (std::nothrow) TinyModule(callback, hostData);
}

bool fillModuleProperties(ModuleProperties& record) noexcept {
    record.name = "Tiny";
    record.identifier = "Tiny";
    record.about = "A tiny module with a deliberate fault";
    return true;
}

#if TINY_FAULT == 10
#include <cstdlib>
namespace {
// Runs when the library is loaded, before the host has asked anything.
[[maybe_unused]] const int exitAtLoad = (std::exit(0), 0);
}  // namespace
#endif

#if TINY_FAULT == 2
extern "C" __attribute__((visibility("default"))) int tinyDebugDump() { return 0; }
#endif
