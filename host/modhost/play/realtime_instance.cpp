#include "realtime_instance.h"

#include <cstring>
#include <sstream>

#include "load_error.h"
#include "module_exports.h"

namespace {

// The bound variable of a described pin, or null.
template <class Record>
void* variableOf(const std::vector<Record>& records, int32_t pin, int32_t datatype) {
    if (pin < 0 || static_cast<std::size_t>(pin) >= records.size()) return nullptr;
    const Record& record = records[static_cast<std::size_t>(pin)];
    return record.datatype == datatype ? record.variable : nullptr;
}

constexpr int32_t kMaxDescribedPins = 1024;

class ModuleInstance final : public RealtimeInstance {
public:
    explicit ModuleInstance(const SharedLibrary& library) {
        const ModuleExports exports = resolveModuleExports(library);
        ModuleProperties properties{};
        (void)exports.getModuleProperties(0, &properties);
        {
            CreatingInstance creating(answers_);
            block_ = exports.makeModule(0, kModuleKind, &answerModuleRequest, 0);
        }
        if (block_ == nullptr) throw LoadError(library.path(), "makeModule(0, 1) returned null");
        if (block_->magic != kHostBlockMagic) {
            std::ostringstream problem;
            problem << "makeModule returned a block with magic 0x" << std::hex << block_->magic
                    << ": not a module block";
            block_ = nullptr;  // its dispatcher cannot be trusted to close it
            throw LoadError(library.path(), problem.str());
        }
        if (!answer_table::enter(block_, &answers_)) {
            close();
            throw LoadError(library.path(), "too many instances");
        }
        for (int32_t pin = 0; pin < kMaxDescribedPins; ++pin) {
            PinProperties record{};
            if (block_->dispatcher(block_, OpGetPinProperties, pin, 0, &record, 0.0f) == 0) break;
            records_.push_back(record);
            pins_.push_back(makePinInfo(pin, record));
        }
        answers_.pinCount = static_cast<int32_t>(pins_.size());
        answers_.pinBuffers.assign(pins_.size(), nullptr);
    }
    ~ModuleInstance() override { close(); }

    PluginKind kind() const override { return PluginKind::Module; }
    void setSampleRate(float rate) override { dispatch(OpSetSampleRate, 0, rate); }
    void setBlockSize(int32_t size) override { dispatch(OpSetBlockSize, size, 0.0f); }
    void open() override { dispatch(OpOpen, 0, 0.0f); }
    void close() override {
        if (block_ == nullptr) return;
        HostBlock* block = block_;
        block_ = nullptr;
        block->dispatcher(block, OpClose, 0, 0, nullptr, 0.0f);
        answer_table::leave(block);
    }
    bool bindStream(int32_t pin, float* buffer) override {
        if (pin < 0 || static_cast<std::size_t>(pin) >= pins_.size() ||
            !pins_[static_cast<std::size_t>(pin)].isStream())
            return false;
        if (void* variable = variableOf(records_, pin, DtFloatStream)) {
            std::memcpy(variable, &buffer, sizeof buffer);
        } else {
            answers_.pinBuffers[static_cast<std::size_t>(pin)] = buffer;
        }
        return true;
    }

    void presetPin(int32_t pin, int32_t word) noexcept override {
        if (pin < 0 || static_cast<std::size_t>(pin) >= records_.size()) return;
        void* variable = records_[static_cast<std::size_t>(pin)].variable;
        if (variable == nullptr) return;
        switch (records_[static_cast<std::size_t>(pin)].datatype) {
        case DtEnum: {
            const auto selection = static_cast<int16_t>(word);
            std::memcpy(variable, &selection, sizeof selection);
            break;
        }
        case DtBool: {
            const unsigned char byte = word != 0 ? 1 : 0;
            std::memcpy(variable, &byte, sizeof byte);
            break;
        }
        case DtInt: std::memcpy(variable, &word, sizeof word); break;
        default: break;
        }
    }

    void changePin(int32_t pin, int32_t status, int32_t word, uint32_t time) noexcept override {
        if (block_ == nullptr) return;
        presetPin(pin, word);
        setClock(time);
        ModuleEvent event{};
        event.time = time;
        event.type = EventPinStatus;
        event.value = status;
        event.target = pin;
        block_->event(block_->object, &event);
    }

    void process(int32_t start, int32_t count) noexcept override {
        if (block_ != nullptr) block_->process(block_->object, start, count);
    }

private:
    void dispatch(int32_t opcode, int32_t value, float real) {
        if (block_ != nullptr) block_->dispatcher(block_, opcode, 0, value, nullptr, real);
    }

    HostBlock* block_ = nullptr;
    std::vector<PinProperties> records_;
};

class LegacyInstance final : public RealtimeInstance {
public:
    explicit LegacyInstance(const SharedLibrary& library) {
        const LegacyMainEntry main = resolveLegacyMain(library);
        {
            CreatingInstance creating(answers_);
            block_ = main(&answerLegacyRequest);
        }
        if (block_ == nullptr) throw LoadError(library.path(), "main returned null");
        if (block_->magic != kLegacyHostBlockMagic) {
            std::ostringstream problem;
            problem << "main returned a block with magic 0x" << std::hex << block_->magic << ": not a module block";
            block_ = nullptr;
            throw LoadError(library.path(), problem.str());
        }
        if (!answer_table::enter(block_, &answers_)) {
            close();
            throw LoadError(library.path(), "too many instances");
        }
        for (int32_t pin = 0; pin < kMaxDescribedPins; ++pin) {
            LegacyPinProperties record{};
            if (block_->dispatcher(block_, legacy::OpGetPinProperties, pin, 0, &record, 0.0f) == 0) break;
            records_.push_back(record);
            pins_.push_back(makePinInfo(pin, record));
        }
        answers_.pinCount = static_cast<int32_t>(pins_.size());
    }
    ~LegacyInstance() override { close(); }

    PluginKind kind() const override { return PluginKind::LegacyModule; }
    void setSampleRate(float rate) override { dispatch(legacy::OpSetSampleRate, 0, rate); }
    void setBlockSize(int32_t size) override { dispatch(legacy::OpSetBlockSize, size, 0.0f); }
    void open() override { dispatch(legacy::OpOpen, 0, 0.0f); }
    void close() override {
        if (block_ == nullptr) return;
        LegacyHostBlock* block = block_;
        block_ = nullptr;
        block->dispatcher(block, legacy::OpClose, 0, 0, nullptr, 0.0f);
        answer_table::leave(block);
    }
    bool bindStream(int32_t pin, float* buffer) override {
        void* variable = variableOf(records_, pin, legacy::DtFloatStream);
        if (variable == nullptr) return false;
        std::memcpy(variable, &buffer, sizeof buffer);
        return true;
    }

    void presetPin(int32_t, int32_t) noexcept override {}

    void changePin(int32_t pin, int32_t status, int32_t word, uint32_t time) noexcept override {
        if (block_ == nullptr) return;
        LegacyEventRecord record{time, legacy::EventPinStatus, status, word, static_cast<uint32_t>(pin)};
        block_->dispatcher(block_, legacy::OpAddEvent, 0, 0, &record, 0.0f);
    }

    void process(int32_t start, int32_t count) noexcept override {
        if (block_ != nullptr) block_->processEntry(block_, start, count);
    }

private:
    void dispatch(int32_t opcode, int32_t value, float real) {
        if (block_ != nullptr) block_->dispatcher(block_, opcode, 0, value, nullptr, real);
    }

    LegacyHostBlock* block_ = nullptr;
    std::vector<LegacyPinProperties> records_;
};

}  // namespace

RealtimeInstance::~RealtimeInstance() = default;

std::unique_ptr<RealtimeInstance> RealtimeInstance::create(const SharedLibrary& library) {
    if (detectPluginKind(library) == PluginKind::Module) return std::make_unique<ModuleInstance>(library);
    return std::make_unique<LegacyInstance>(library);
}
