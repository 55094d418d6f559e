#include "engine/instance/plugin_instance.h"

#include "instance.h"

namespace {

// The recording instance of either generation: the host library's one
// instance (instance.h) with the recording callback policy, its pins
// described once as PinInfo.
class RecordedInstance final : public PluginInstance {
public:
    explicit RecordedInstance(const SharedLibrary& library)
        : instance_(InstancePlan::of(library), HostScript{},
                    [this](int32_t pin, const auto& record) { pins_.push_back(makePinInfo(pin, record)); }) {}

    PluginKind kind() const override { return instance_.kind(); }
    RecordingHost& host() override { return instance_.callbacks(); }
    void setSampleRate(float rate) override { instance_.setSampleRate(rate); }
    void setBlockSize(int32_t size) override { instance_.setBlockSize(size); }
    void open() override { instance_.open(); }
    void close() override { instance_.close(); }
    bool bindStream(int32_t pin, float* buffer) override { return instance_.bindStream(pin, buffer); }
    void presetPin(int32_t pin, int32_t word) override { instance_.presetPin(pin, word); }
    void changePin(int32_t pin, int32_t status, int32_t word, uint32_t time) override {
        instance_.changePin(pin, status, word, time);
    }
    void process(int32_t start, int32_t count) override { instance_.process(start, count); }
    int32_t rawDispatch(int32_t opcode, int32_t index, int32_t value, void* pointer, float real) override {
        return instance_.dispatch(opcode, index, value, pointer, real);
    }
    void rawEvent(uint32_t time, int32_t type, int32_t value, intptr_t target) override {
        instance_.event(time, type, value, target);
    }

private:
    Instance<RecordingHost> instance_;
};

}  // namespace

std::unique_ptr<PluginInstance> PluginInstance::create(const SharedLibrary& library) {
    return std::make_unique<RecordedInstance>(library);
}
