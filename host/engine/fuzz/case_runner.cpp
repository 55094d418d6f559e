#include "engine/fuzz/case_runner.h"

#include <cmath>
#include <cstring>
#include <map>
#include <memory>
#include <vector>

#include "engine/fuzz/case_generator.h"
#include "guarded_buffer.h"
#include "legacy_records.h"
#include "engine/instance/plugin_instance.h"

namespace {

std::vector<uint32_t> bitsOf(const GuardedBuffer& buffer) {
    std::vector<uint32_t> bits(buffer.size());
    if (!bits.empty()) std::memcpy(bits.data(), buffer.data(), bits.size() * sizeof(float));
    return bits;
}

class Rig {
public:
    Rig(const SharedLibrary& library, const FuzzCase& fuzzCase)
        : instance_(PluginInstance::create(library)), pins_(instance_->pins()) {
        for (const PinInfo& pin : pins_) {
            if (!pin.isStream()) continue;
            // Flush against an inaccessible page on one side, so that a read
            // or write one sample out faults at once; the other side keeps a
            // sentinel guard, so a stray write there shows as well.
            auto buffer = std::make_unique<GuardedBuffer>(
                static_cast<std::size_t>(fuzzCase.bufferSize),
                fuzzCase.fenceAtStart ? GuardedBuffer::Fence::Start : GuardedBuffer::Fence::End);
            if (instance_->bindStream(pin.index, buffer->data())) buffers_[pin.index] = std::move(buffer);
        }
        RecordingHost::clearStrayRequests();
        instance_->host().clearRequests();
    }

    const std::vector<PinInfo>& pins() const { return pins_; }

    std::optional<std::string> call(const HostCall& c, std::optional<std::string>& warning) {
        std::map<int32_t, std::vector<uint32_t>> before;
        // What the call must leave alone: every buffer, except the outputs
        // of a block and the inputs the host itself fills.
        for (const auto& [pin, buffer] : buffers_) {
            const bool input = pins_[static_cast<std::size_t>(pin)].isInput();
            if ((c.kind == CallKind::Process && !input) || (c.kind == CallKind::FillInputs && input)) continue;
            before[pin] = bitsOf(*buffer);
        }
        if (c.kind == CallKind::Process)
            for (const auto& [pin, buffer] : buffers_)
                if (pins_[static_cast<std::size_t>(pin)].isOutput()) buffer->reset();

        execute(c);

        // Every buffer's guard, every buffer the call had no business
        // with, and the outputs of a block.
        for (const auto& [pin, buffer] : buffers_) {
            const PinInfo& info = pins_[static_cast<std::size_t>(pin)];
            if (!buffer->guardsIntact()) return "a sample beside the buffer of \"" + info.name + "\" was written";
            if (const auto was = before.find(pin); was != before.end() && was->second != bitsOf(*buffer)) {
                const std::vector<uint32_t> now = bitsOf(*buffer);
                std::size_t i = 0;
                while (i < now.size() && now[i] == was->second[i]) ++i;
                return "sample " + std::to_string(i) + " of \"" + info.name + "\" (" +
                       (info.isInput() ? "an input" : "an output outside a block") + ") changed";
            }
            if (c.kind != CallKind::Process || !info.isOutput()) continue;
            for (std::size_t i = 0; i < buffer->size(); ++i) {
                const auto at = static_cast<int64_t>(i);
                const bool inside = at >= c.start && at < static_cast<int64_t>(c.start) + c.count;
                if (inside && buffer->isSentinel(static_cast<std::ptrdiff_t>(i)))
                    return "sample " + std::to_string(i) + " of \"" + info.name + "\" left unwritten";
                if (!inside && !buffer->isSentinel(static_cast<std::ptrdiff_t>(i)))
                    return "sample " + std::to_string(i) + " of \"" + info.name + "\" written outside [" +
                           std::to_string(c.start) + ", " + std::to_string(c.start + c.count) + ")";
                if (inside && !warning && !std::isfinite(buffer->data()[i]))
                    warning = "sample " + std::to_string(i) + " of \"" + info.name + "\" is not finite";
            }
        }
        if (!RecordingHost::strayRequests().empty())
            return "a request named request number " + std::to_string(RecordingHost::strayRequests().back().opcode) +
                   " with a block that is not the instance's";
        for (const HostRequest& request : instance_->host().requests()) {
            if (request.opcode != SetPinStatus) continue;
            if (request.index < 0 || static_cast<std::size_t>(request.index) >= pins_.size())
                return "SetPinStatus named pin " + std::to_string(request.index) + ", which does not exist";
            if (!pins_[static_cast<std::size_t>(request.index)].isOutput())
                return "SetPinStatus named \"" + pins_[static_cast<std::size_t>(request.index)].name + "\", an input";
            if (request.value < StatusStop || request.value > StatusRun)
                return "SetPinStatus gave status " + std::to_string(request.value) + ", which is none";
        }
        instance_->host().clearRequests();
        return std::nullopt;
    }

private:
    void execute(const HostCall& c) {
        switch (c.kind) {
        case CallKind::SetSampleRate: instance_->setSampleRate(c.real); break;
        case CallKind::SetBlockSize: instance_->setBlockSize(c.count); break;
        case CallKind::Preset: instance_->presetPin(c.pin, c.value); break;
        case CallKind::Open: instance_->open(); break;
        case CallKind::PinChange:
            instance_->changePin(c.pin, c.status, c.value, clock_ + c.offset);
            instance_->setClock(clock_);
            break;
        case CallKind::FillInputs: {
            uint64_t seed = c.seed;
            for (const auto& [pin, buffer] : buffers_)
                if (pins_[static_cast<std::size_t>(pin)].isInput()) fillSignal(seed++, buffer->data(), buffer->size());
            break;
        }
        case CallKind::Process:
            instance_->setClock(clock_);
            instance_->process(c.start, c.count);
            clock_ += static_cast<uint32_t>(c.count);
            instance_->setClock(clock_);
            break;
        case CallKind::Resume: instance_->rawDispatch(OpResume, 0, 0, nullptr, 0.0f); break;
        case CallKind::GetPinProperties: {
            alignas(16) unsigned char record[256] = {};
            instance_->rawDispatch(OpGetPinProperties, c.pin, 0, record, 0.0f);
            break;
        }
        case CallKind::DescribeModule: {
            LegacyModuleProperties record{};
            instance_->rawDispatch(legacy::OpDescribeModule, 0, 0, &record, 0.0f);
            break;
        }
        case CallKind::NoPendingEvents: instance_->rawDispatch(legacy::OpNoPendingEvents, 0, 0, nullptr, 0.0f); break;
        case CallKind::Close: instance_->close(); break;
        }
    }

    std::unique_ptr<PluginInstance> instance_;
    std::vector<PinInfo> pins_;
    std::map<int32_t, std::unique_ptr<GuardedBuffer>> buffers_;
    uint32_t clock_ = 0;
};

}  // namespace

CaseResult runCase(const SharedLibrary& library, const FuzzCase& fuzzCase,
                   const std::function<void(std::size_t)>& beforeCall) {
    Rig rig(library, fuzzCase);
    CaseResult result;
    std::optional<std::string> warning;
    for (std::size_t i = 0; i < fuzzCase.calls.size(); ++i) {
        if (beforeCall) beforeCall(i);
        const std::optional<std::string> fault = rig.call(fuzzCase.calls[i], warning);
        ++result.callsRun;
        if (warning && !result.warning) result.warning = CaseFinding{i, *warning};
        if (fault) {
            result.finding = CaseFinding{i, *fault};
            break;
        }
    }
    return result;
}
