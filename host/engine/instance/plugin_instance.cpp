#include "engine/instance/plugin_instance.h"

#include <stdexcept>

namespace {

// What both generations' instances do alike: describe the pins once, hold
// as many host pins as the module describes, and pass the opcodes through.
template <class Host, PluginKind Kind>
class HostedInstance : public PluginInstance {
public:
    explicit HostedInstance(const SharedLibrary& library) : host_(library) {
        const auto& records = host_.describePins();
        for (std::size_t i = 0; i < records.size(); ++i)
            pins_.push_back(makePinInfo(static_cast<int32_t>(i), records[i]));
        host_.script().pinCount = static_cast<int32_t>(pins_.size());
    }

    PluginKind kind() const override { return Kind; }
    RecordingHost& host() override { return host_; }
    void setSampleRate(float rate) override { host_.setSampleRate(rate); }
    void setBlockSize(int32_t size) override { host_.setBlockSize(size); }
    void open() override { host_.open(); }
    void close() override {
        if (host_.alive()) host_.close();
    }
    int32_t rawDispatch(int32_t opcode, int32_t index, int32_t value, void* pointer, float real) override {
        return host_.dispatch(opcode, index, value, pointer, real);
    }

protected:
    Host host_;
};

class ModuleInstance final : public HostedInstance<ModuleHost, PluginKind::Module> {
public:
    using HostedInstance::HostedInstance;

    bool bindStream(int32_t pin, float* buffer) override {
        if (pin < 0 || static_cast<std::size_t>(pin) >= pins_.size() ||
            !pins_[static_cast<std::size_t>(pin)].isStream())
            return false;
        if (pins_[static_cast<std::size_t>(pin)].hasVariable) return host_.bindStream(pin, buffer);
        host_.script().pinBuffers[pin] = buffer;
        return true;
    }

    void presetPin(int32_t pin, int32_t word) override {
        const PinInfo& info = pins_.at(static_cast<std::size_t>(pin));
        if (!info.hasVariable) return;
        switch (info.datatype) {
        case DtEnum: (void)host_.setEnum(pin, static_cast<int16_t>(word)); break;
        case DtBool: (void)host_.setBool(pin, word != 0); break;
        case DtInt: (void)host_.setInt(pin, word); break;
        default: break;
        }
    }

    void changePin(int32_t pin, int32_t status, int32_t word, uint32_t time) override {
        presetPin(pin, word);
        setClock(time);
        host_.sendPinStatus(pin, status);
    }

    void process(int32_t start, int32_t count) override { host_.process(start, count); }
    void rawEvent(uint32_t time, int32_t type, int32_t value, intptr_t target) override {
        ModuleEvent event{};
        event.time = time;
        event.type = type;
        event.value = value;
        event.target = target;
        host_.sendEvent(event);
    }
};

class LegacyInstance final : public HostedInstance<LegacyModuleHost, PluginKind::LegacyModule> {
public:
    using HostedInstance::HostedInstance;

    bool bindStream(int32_t pin, float* buffer) override { return host_.bindStream(pin, buffer); }
    void presetPin(int32_t, int32_t) override {}

    void changePin(int32_t pin, int32_t status, int32_t word, uint32_t time) override {
        host_.addPinChange(time, static_cast<uint32_t>(pin), status, word);
    }

    void process(int32_t start, int32_t count) override { host_.processBlock(start, count); }
    void rawEvent(uint32_t time, int32_t type, int32_t value, intptr_t target) override {
        host_.addEvent(time, type, value, 0, static_cast<uint32_t>(target));
    }
};

}  // namespace

std::unique_ptr<PluginInstance> PluginInstance::create(const SharedLibrary& library) {
    if (detectPluginKind(library) == PluginKind::Module) return std::make_unique<ModuleInstance>(library);
    return std::make_unique<LegacyInstance>(library);
}
