#include "engine/live/realtime_instance.h"

#include "instance.h"
#include "load_error.h"

namespace {

// The fixed instance of either generation: the host library's one instance
// (instance.h) with the fixed callback policy. Every call after close does
// nothing, so that the audio thread never meets a closed instance's throw.
class FixedInstance final : public RealtimeInstance {
public:
    explicit FixedInstance(const SharedLibrary& library)
        : instance_(InstancePlan::of(library), FixedAnswers{},
                    [this](int32_t pin, const auto& record) { pins_.push_back(makePinInfo(pin, record)); }) {
        // A block that found no place in the fixed table would have its
        // requests answered 0 as strays: refused instead.
        if (!instance_.callbacks().attached()) throw LoadError(library.path(), "too many instances");
    }

    PluginKind kind() const override { return instance_.kind(); }

    uint64_t sleepRequests() const override {
        return instance_.callbacks().requests().count(instance_.newer() ? int32_t{RequestSleep}
                                                                        : int32_t{legacy::RequestSleep});
    }
    uint64_t unknownRequests() const override {
        const FixedRequests& requests = instance_.callbacks().requests();
        // The process entry is read from the block before every call
        // anyway, so ProcessFunctionChanged needs nothing done; a forwarded
        // value is for the next module in a patch, and play has none.
        if (instance_.newer())
            return requests.notFrom(GetSampleClock, GetPinCount, GetPinBuffer, RequestSleep, SetPinStatus,
                                    ProcessFunctionChanged);
        return requests.notFrom(legacy::GetSampleClock, legacy::GetPinCount, legacy::RequestSleep, legacy::SetPinStatus,
                                legacy::ForwardPinValue);
    }

    void setSampleRate(float rate) override {
        if (instance_.alive()) instance_.setSampleRate(rate);
    }
    void setBlockSize(int32_t size) override {
        if (instance_.alive()) instance_.setBlockSize(size);
    }
    void open() override {
        if (instance_.alive()) instance_.open();
    }
    void close() override { instance_.close(); }
    bool bindStream(int32_t pin, float* buffer) override { return instance_.bindStream(pin, buffer); }

    void setClock(uint32_t clock) noexcept override { instance_.setClock(clock); }
    void presetPin(int32_t pin, int32_t word) noexcept override { instance_.presetPin(pin, word); }
    void changePin(int32_t pin, int32_t status, int32_t word, uint32_t time) noexcept override {
        if (instance_.alive()) instance_.changePin(pin, status, word, time);
    }
    void process(int32_t start, int32_t count) noexcept override {
        if (instance_.alive()) instance_.process(start, count);
    }
    void processAt(uint32_t clock, int32_t start, int32_t count) noexcept override {
        instance_.setClock(clock);
        if (instance_.alive()) instance_.process(start, count);
    }

private:
    Instance<FixedCallbacks> instance_;
};

}  // namespace

RealtimeInstance::~RealtimeInstance() = default;

std::unique_ptr<RealtimeInstance> RealtimeInstance::create(const SharedLibrary& library) {
    return std::make_unique<FixedInstance>(library);
}
