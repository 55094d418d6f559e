// A tiny older-generation module whose output depends on how the host cuts
// the timeline into blocks: it restarts a fade at the first sample of every
// process call, a fault that no single-block test shows (TINY_LEGACY_FAULT
// 0); or one whose main never returns (1); or one that takes a block from
// the heap for every event it is handed, as a frame without spare nodes
// would (2). Pins: 0 "In" stream input, 1 "Mode" list input (Off=0,On=1),
// 2 "Out" stream output.
#include <new>

#include "beatdelay/frame/legacy_module_base.h"

#ifndef TINY_LEGACY_FAULT
#define TINY_LEGACY_FAULT 0
#endif

enum LegacyFault {
    BlockSplit = 0,        // restarts its fade at every process call
    HangInMain = 1,        // main never returns
    AllocatePerEvent = 2,  // a heap block for every OpAddEvent
};

namespace {

volatile unsigned hanging = 0;

class TinyLegacyModule final : public LegacyModuleBase {
public:
    explicit TinyLegacyModule(LegacyHostCallback callback) noexcept : LegacyModuleBase(callback) {
        // The hanging variant never returns from main: the instance is
        // never finished.
        while (TINY_LEGACY_FAULT == HangInMain) hanging = hanging + 1;
        setProcessFunction(&TinyLegacyModule::render);
    }
    ~TinyLegacyModule() override { delete[] perEvent; }

    int32_t dispatch(int32_t opcode, int32_t index, int32_t value, void* pointer, float real) override {
        if (TINY_LEGACY_FAULT == AllocatePerEvent && opcode == legacy::OpAddEvent) {
            delete[] perEvent;
            perEvent = new (std::nothrow) unsigned char[24];
        }
        return LegacyModuleBase::dispatch(opcode, index, value, pointer, real);
    }

    bool describeModule(LegacyModuleProperties& record) override {
        record.name = "Tiny legacy";
        record.identifier = "Tiny legacy";
        record.about = "A tiny module that renders differently for different block splits";
        return true;
    }

    bool getPinProperties(int32_t index, LegacyPinProperties& record) override {
        switch (index) {
        case 0:
            record.variable = &inBuffer;
            record.direction = legacy::DirectionInput;
            record.datatype = legacy::DtFloatStream;
            record.name = "In";
            record.defaultText = "1";
            return true;
        case 1:
            record.variable = &mode;
            record.direction = legacy::DirectionInput;
            record.datatype = legacy::DtEnum;
            record.name = "Mode";
            record.defaultText = "1";
            record.listText = "Off=0,On=1";
            return true;
        case 2:
            record.variable = &outBuffer;
            record.direction = legacy::DirectionOutput;
            record.datatype = legacy::DtFloatStream;
            record.name = "Out";
            return true;
        default: return false;
        }
    }

    void render(int32_t start, int32_t count) {
        float fade = 0.0f;  // the fault: restarts with every call
        for (int32_t i = start; i < start + count; ++i) {
            fade = fade < 1.0f ? fade + 0.125f : 1.0f;
            outBuffer[i] = mode == 1 ? inBuffer[i] * fade : 0.0f;
        }
    }

private:
    float* inBuffer = nullptr;
    float* outBuffer = nullptr;
    int32_t mode = 1;
    unsigned char* perEvent = nullptr;  // the block of the last event (AllocatePerEvent)
};

}  // namespace

LegacyModuleBase* createLegacyModule(LegacyHostCallback callback) noexcept {
    return new (std::nothrow) TinyLegacyModule(callback);
}
