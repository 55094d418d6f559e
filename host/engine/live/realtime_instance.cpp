#include "engine/live/realtime_instance.h"

#include "legacy_module_host.h"
#include "load_error.h"
#include "module_host.h"

namespace {

// What both generations' instances share: the fixed host, the pins it
// described, the life-cycle opcodes and the clock.
template <class Host, PluginKind Kind>
class FixedInstance : public RealtimeInstance {
public:
    explicit FixedInstance(const SharedLibrary& library) : host_(library, FixedAnswers{}) {
        // A block that found no place in the fixed table would have its
        // requests answered 0 as strays: refused instead.
        if (!host_.attached()) throw LoadError(library.path(), "too many instances");
        const auto& records = host_.describePins();
        for (std::size_t pin = 0; pin < records.size(); ++pin)
            pins_.push_back(makePinInfo(static_cast<int32_t>(pin), records[pin]));
        host_.answers().pinCount = static_cast<intptr_t>(pins_.size());
    }

    PluginKind kind() const override { return Kind; }
    void setSampleRate(float rate) override {
        if (host_.alive()) host_.setSampleRate(rate);
    }
    void setBlockSize(int32_t size) override {
        if (host_.alive()) host_.setBlockSize(size);
    }
    void open() override {
        if (host_.alive()) host_.open();
    }
    void close() override {
        if (host_.alive()) host_.close();
    }
    void setClock(uint32_t clock) noexcept override { host_.answers().sampleClock = clock; }

protected:
    Host host_;
};

class ModuleInstance final : public FixedInstance<FixedModuleHost, PluginKind::Module> {
public:
    using FixedInstance::FixedInstance;

    uint64_t sleepRequests() const override { return host_.requests().count(RequestSleep); }
    uint64_t unknownRequests() const override {
        // The process entry is read from the block before every call
        // anyway, so ProcessFunctionChanged needs nothing done.
        return host_.requests().notFrom(GetSampleClock, GetPinCount, GetPinBuffer, RequestSleep, SetPinStatus,
                                        ProcessFunctionChanged);
    }

    bool bindStream(int32_t pin, float* buffer) override {
        if (pin < 0 || static_cast<std::size_t>(pin) >= pins_.size() ||
            !pins_[static_cast<std::size_t>(pin)].isStream())
            return false;
        if (host_.bindStream(pin, buffer)) return true;
        // No bound variable: the plug-in asks for the buffer (GetPinBuffer).
        if (pin >= FixedAnswers::kMaxPins) return false;
        host_.answers().pinBuffers[pin] = buffer;
        return true;
    }

    void presetPin(int32_t pin, int32_t word) noexcept override {
        if (!host_.alive() || pin < 0 || static_cast<std::size_t>(pin) >= host_.pins().size()) return;
        switch (host_.pins()[static_cast<std::size_t>(pin)].datatype) {
        case DtEnum: (void)host_.setEnum(pin, static_cast<int16_t>(word)); break;
        case DtBool: (void)host_.setBool(pin, word != 0); break;
        case DtInt: (void)host_.setInt(pin, word); break;
        default: break;
        }
    }

    void changePin(int32_t pin, int32_t status, int32_t word, uint32_t time) noexcept override {
        if (!host_.alive()) return;
        presetPin(pin, word);
        setClock(time);
        host_.sendPinStatus(pin, status);  // stamped with the clock just set
    }

    void process(int32_t start, int32_t count) noexcept override {
        if (host_.alive()) host_.process(start, count);
    }
};

class LegacyInstance final : public FixedInstance<FixedLegacyModuleHost, PluginKind::LegacyModule> {
public:
    using FixedInstance::FixedInstance;

    uint64_t sleepRequests() const override { return host_.requests().count(legacy::RequestSleep); }
    uint64_t unknownRequests() const override {
        // A forwarded value is for the next module in a patch; play has none.
        return host_.requests().notFrom(legacy::GetSampleClock, legacy::GetPinCount, legacy::RequestSleep,
                                        legacy::SetPinStatus, legacy::ForwardPinValue);
    }

    bool bindStream(int32_t pin, float* buffer) override { return host_.alive() && host_.bindStream(pin, buffer); }

    void presetPin(int32_t, int32_t) noexcept override {}

    void changePin(int32_t pin, int32_t status, int32_t word, uint32_t time) noexcept override {
        if (host_.alive()) (void)host_.addPinChange(time, static_cast<uint32_t>(pin), status, word);
    }

    void process(int32_t start, int32_t count) noexcept override {
        if (host_.alive()) host_.processBlock(start, count);
    }
};

}  // namespace

RealtimeInstance::~RealtimeInstance() = default;

std::unique_ptr<RealtimeInstance> RealtimeInstance::create(const SharedLibrary& library) {
    if (detectPluginKind(library) == PluginKind::Module) return std::make_unique<ModuleInstance>(library);
    return std::make_unique<LegacyInstance>(library);
}
