// The frame probe: a module that does nothing but report what the wavebank
// frame does to it (see frame_probe_protocol.h).
#include <new>

#include "module_base.h"
#include "frame_probe_protocol.h"

namespace {

class ProbeModule final : public ModuleBase {
public:
    ProbeModule(HostCallback callback, intptr_t hostData) noexcept : ModuleBase(callback, hostData) {}
    ~ProbeModule() override { callHost(ReportDestroyed, 0, 0, nullptr, 0); }

    void onPinStatusChange(Pin& pin) override {
        callHost(ReportStatusSeen, pin.getIndex(), pin.getStatus(), nullptr, pin.getDatatype());
    }

    void close() override { callHost(ReportClose, 0, 0, nullptr, 0); }

    void resume() override { callHost(ReportResume, 0, 0, nullptr, 0); }

    bool getPinProperties(int32_t index, PinProperties& record) override {
        callHost(ReportAsked, index, 0, nullptr, 0);
        switch (index) {
        case ProbePinIn:
            record.variable = &inBuffer;
            record.direction = DirectionInput;
            record.datatype = DtFloatStream;
            record.name = "In";
            record.defaultText = "0";
            return true;
        case ProbePinMode:
            record.variable = &mode;
            record.direction = DirectionInput;
            record.datatype = DtEnum;
            record.name = "Mode";
            record.defaultText = "0";
            record.listText = "Off=0,On=1";
            return true;
        case ProbePinOut:
            record.direction = DirectionOutput;
            record.datatype = DtFloatStream;
            record.name = "Out";
            record.flags = kPinRepeat;
            return true;
        default: return false;
        }
    }

    void onDataEvent(uint32_t time, int32_t value, int16_t extra) override {
        callHost(ReportData, extra, value, reinterpret_cast<void*>(static_cast<uintptr_t>(time)), 0);
    }

    void onNotify(int32_t value, int32_t index, void* pointer) override {
        switch (value) {
        case CommandSelectA: setProcessFunction(entryOf<ProbeModule, &ProbeModule::processA>()); break;
        case CommandSelectB: setProcessFunction(entryOf<ProbeModule, &ProbeModule::processB>()); break;
        case CommandSelectNull: setProcessFunction(nullptr); break;
        case CommandGetState:
            if (pointer != nullptr) fillState(*static_cast<ProbeState*>(pointer));
            break;
        case CommandGetPin:
            if (pointer != nullptr) fillPin(index, *static_cast<ProbePinReport*>(pointer));
            break;
        case CommandSetStatus:
            if (Pin* pin = getPin(index); pin != nullptr && pointer != nullptr) {
                const auto& command = *static_cast<const ProbeStatusCommand*>(pointer);
                pin->setStatus(command.clock, command.status);
            }
            break;
        case CommandSampleClock:
            if (pointer != nullptr) *static_cast<uint32_t*>(pointer) = getSampleClock();
            break;
        default: break;
        }
    }

private:
    void processA(int32_t start, int32_t count) { callHost(ReportProcessA, start, count, nullptr, 0); }
    void processB(int32_t start, int32_t count) { callHost(ReportProcessB, start, count, nullptr, 0); }

    static void callTarget(void* object) { fromObject(object)->callHost(ReportCalled, 0, 0, object, 0); }

    void fillState(ProbeState& state) {
        state.sampleRate = getSampleRate();
        state.blockSize = getBlockSize();
        state.pinCount = getPinCount();
        state.current = getProcessFunction();
        state.processA = entryOf<ProbeModule, &ProbeModule::processA>();
        state.processB = entryOf<ProbeModule, &ProbeModule::processB>();
        state.nothing = &ModuleBase::processNothing;
        state.callTarget = &ProbeModule::callTarget;
        state.inVariable = &inBuffer;
        state.modeVariable = &mode;
    }

    void fillPin(int32_t index, ProbePinReport& report) {
        report = ProbePinReport{};
        const Pin* pin = getPin(index);
        if (pin == nullptr) return;
        report.exists = 1;
        report.attached = pin->isAttached() ? 1 : 0;
        report.index = pin->getIndex();
        report.status = pin->getStatus();
        report.datatype = pin->getDatatype();
        report.valueAddress = pin->getValueAddress();
        if (report.valueAddress != nullptr && report.datatype == DtFloatStream) {
            report.pointerValue = *static_cast<float* const*>(report.valueAddress);
        }
    }

    float* inBuffer = nullptr;  // pin 0, kept current by the host
    int16_t mode = 0;           // pin 1, kept current by the host
};

}  // namespace

ModuleBase* createModule(HostCallback callback, intptr_t hostData) noexcept {
    return new (std::nothrow) ProbeModule(callback, hostData);
}

bool fillModuleProperties(ModuleProperties& record) noexcept {
    record.name = "Frame Probe";
    record.identifier = "Frame Probe";
    record.about = "Reports what the frame does to it.\nTest module.";
    return true;
}
