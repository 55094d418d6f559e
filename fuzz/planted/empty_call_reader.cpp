// A plug-in with the oscillator's seven pins and one planted fault, for
// showing that wavebank_fuzz catches a read outside the host's buffers that
// no sentinel would show: its process entry reads the Pitch sample at
// `start` before it looks at the count, so an empty call at the end of the
// buffers (process(size, 0)) reads one sample past them. Otherwise it
// renders silence into [start, start + count).
//
//   WAVEBANK_FUZZ_PLUGIN=build/fuzz/bin/planted/libempty_call_reader.so \
//     bash fuzz/run.sh wavebank_fuzz 60
#include <new>

#include "module_base.h"

namespace {

class EmptyCallReader final : public ModuleBase {
public:
    using ModuleBase::ModuleBase;

    void open() override {
        ModuleBase::open();
        // Its own entry, which reads before anything else; the frame's
        // would not pass a negative call on.
        setProcessFunction(&EmptyCallReader::entry);
    }

    bool getPinProperties(int32_t index, PinProperties& record) override {
        struct Description {
            const char* name;
            int32_t direction;
            int32_t datatype;
            const char* listText;
        };
        static constexpr Description kPins[] = {
            {"Pitch", DirectionInput, DtFloatStream, nullptr},   {"Wave", DirectionInput, DtEnum, "Sine=1,Saw=2"},
            {"Sync", DirectionInput, DtFloatStream, nullptr},    {"Detune", DirectionInput, DtFloatStream, nullptr},
            {"Unison", DirectionInput, DtEnum, "Off=0,On=1"},    {"On/Off", DirectionInput, DtEnum, "On=1,Off=0"},
            {"Output", DirectionOutput, DtFloatStream, nullptr},
        };
        void* const variables[] = {&pitch, &wave, &sync, &detune, &unison, &onOff, &output};
        if (index < 0 || index >= 7) return false;
        record.variable = variables[index];
        record.direction = kPins[index].direction;
        record.datatype = kPins[index].datatype;
        record.name = kPins[index].name;
        record.defaultText = "0";
        if (kPins[index].listText != nullptr) record.listText = kPins[index].listText;
        return true;
    }

private:
    static void entry(void* object, int32_t start, int32_t count) noexcept {
        auto* self = static_cast<EmptyCallReader*>(fromObject(object));
        if (start < 0 || self->pitch == nullptr || self->output == nullptr) return;
        self->lastPitch = self->pitch[start];  // the planted fault: read before the count is seen
        for (int32_t i = 0; i < count; ++i) self->output[start + i] = 0.0f;
    }

    float* pitch = nullptr;
    float* sync = nullptr;
    float* detune = nullptr;
    float* output = nullptr;
    int16_t wave = 1, unison = 0, onOff = 1;
    volatile float lastPitch = 0.0f;
};

}  // namespace

ModuleBase* createModule(HostCallback callback, intptr_t hostData) noexcept {
    return new (std::nothrow) EmptyCallReader(callback, hostData);
}

bool fillModuleProperties(ModuleProperties& record) noexcept {
    record.name = "Empty call reader";
    record.identifier = "Empty call reader";
    record.about = "Reads a sample past the buffers on an empty call (a planted fault)";
    return true;
}
