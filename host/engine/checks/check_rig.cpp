#include "engine/checks/check_rig.h"

#include <cstdio>

#include <cstring>
#include <sstream>

#include "engine/describe/pin_value.h"

uint32_t bitsOf(float value) {
    uint32_t bits = 0;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}

namespace {

std::vector<int32_t> valuesOf(const PinInfo& pin) {
    if (!pin.isInput()) return {};
    switch (pin.datatype) {
    case DtEnum: {
        std::vector<int32_t> values;
        for (const ListChoice& choice : pin.list.choices) values.push_back(choice.value);
        if (values.empty()) values.push_back(defaultPinValue(pin).word);
        return values;
    }
    case DtBool: return {0, 1};
    case DtInt: return {defaultPinValue(pin).word};
    default: return {};
    }
}

}  // namespace

std::vector<PinCombination> documentedCombinations(const std::vector<PinInfo>& pins, std::size_t limit,
                                                   std::mt19937_64& random) {
    std::vector<std::pair<int32_t, std::vector<int32_t>>> axes;
    std::size_t total = 1;
    for (const PinInfo& pin : pins) {
        auto values = valuesOf(pin);
        if (values.empty()) continue;
        total = std::min<std::size_t>(total * values.size(), limit + 1);
        axes.emplace_back(pin.index, std::move(values));
    }
    std::vector<PinCombination> combinations;
    if (total <= limit) {
        combinations.emplace_back();
        for (const auto& [pin, values] : axes) {
            std::vector<PinCombination> next;
            for (const PinCombination& partial : combinations)
                for (const int32_t value : values) {
                    PinCombination extended = partial;
                    extended[pin] = value;
                    next.push_back(std::move(extended));
                }
            combinations = std::move(next);
        }
        return combinations;
    }
    // Too many: every value of every pin at least once, the rest random.
    std::size_t longest = 0;
    for (const auto& axis : axes) longest = std::max(longest, axis.second.size());
    for (std::size_t i = 0; i < longest; ++i) {
        PinCombination combination;
        for (const auto& [pin, values] : axes) combination[pin] = values[i % values.size()];
        combinations.push_back(combination);
    }
    while (combinations.size() < limit) {
        PinCombination combination;
        for (const auto& [pin, values] : axes)
            combination[pin] = values[std::uniform_int_distribution<std::size_t>(0, values.size() - 1)(random)];
        combinations.push_back(combination);
    }
    return combinations;
}

std::string describeCombination(const std::vector<PinInfo>& pins, const PinCombination& combination) {
    std::ostringstream out;
    bool first = true;
    for (const auto& [pin, value] : combination) {
        const PinInfo& info = pins[static_cast<std::size_t>(pin)];
        out << (first ? "" : ", ") << info.name << "=";
        const auto choice = value >= INT16_MIN && value <= INT16_MAX
                                ? choiceWithValue(info.list.choices, static_cast<int16_t>(value))
                                : std::nullopt;
        if (choice)
            out << choice->label;
        else
            out << value;
        first = false;
    }
    return out.str();
}

namespace {

char lastCallText[128] = "no process call yet";

}  // namespace

const char* CheckRig::lastCall() { return lastCallText; }

CheckRig::CheckRig(const SharedLibrary& library, int32_t bufferSize, float sampleRate, int32_t blockSize, bool open,
                   uint32_t clock, GuardedBuffer::Fence fence)
    : instance_(PluginInstance::create(library)), pins_(instance_->pins()), bufferSize_(bufferSize), clock_(clock) {
    for (const PinInfo& pin : pins_) {
        if (!pin.isStream()) continue;
        auto [slot, added] = buffers_.emplace(
            pin.index, GuardedBuffer(static_cast<std::size_t>(bufferSize), GuardedBuffer::kDefaultGuard, fence));
        (void)added;
        slot->second.setLabel(pin.name.c_str());
        if (pin.isInput()) slot->second.fill(0.0f);
        (void)instance_->bindStream(pin.index, slot->second.data());
    }
    instance_->setClock(clock_);
    instance_->setSampleRate(sampleRate);
    instance_->setBlockSize(blockSize);
    for (const PinInfo& pin : pins_)
        if (pin.isInput() && !pin.isStream()) instance_->presetPin(pin.index, defaultPinValue(pin).word);
    if (open) this->open();
}

CheckRig::~CheckRig() {
    try {
        instance_->close();
    } catch (...) {}
}

void CheckRig::open() {
    instance_->setClock(clock_);
    instance_->open();
    for (const PinInfo& pin : pins_)
        if (pin.isInput()) instance_->changePin(pin.index, StatusStop, defaultPinValue(pin).word, clock_);
}

void CheckRig::fillInputs(InputSignal signal, std::mt19937_64& random) {
    std::uniform_real_distribution<float> uniform(-0.9f, 0.9f);
    for (const PinInfo& pin : pins_) {
        if (!pin.isStream() || !pin.isInput()) continue;
        GuardedBuffer& buffer = buffers_.at(pin.index);
        switch (signal) {
        case InputSignal::Defaults: buffer.fill(defaultPinValue(pin).from); break;
        case InputSignal::Zero: buffer.fill(0.0f); break;
        case InputSignal::Random:
            for (std::size_t i = 0; i < buffer.size(); ++i) buffer[i] = uniform(random);
            break;
        }
    }
}

void CheckRig::resetOutputs() {
    for (const PinInfo& pin : pins_)
        if (pin.isStream() && pin.isOutput()) buffers_.at(pin.index).reset();
}

void CheckRig::setValue(int32_t pin, int32_t word, int32_t status) {
    instance_->setClock(clock_);
    instance_->changePin(pin, status, word, clock_);
}

void CheckRig::apply(const PinCombination& combination) {
    for (const auto& [pin, value] : combination) setValue(pin, value);
}

void CheckRig::process(int32_t start, int32_t count) {
    std::snprintf(lastCallText, sizeof lastCallText, "process(start %d, count %d) on buffers of %d samples", start,
                  count, bufferSize_);
    instance_->setClock(clock_);
    instance_->process(start, count);
    if (count > 0) clock_ += static_cast<uint32_t>(count);
}

std::vector<int32_t> CheckRig::outputStreams() const {
    std::vector<int32_t> found;
    for (const PinInfo& pin : pins_)
        if (pin.isStream() && pin.isOutput()) found.push_back(pin.index);
    return found;
}

std::vector<int32_t> CheckRig::inputStreams() const {
    std::vector<int32_t> found;
    for (const PinInfo& pin : pins_)
        if (pin.isStream() && pin.isInput()) found.push_back(pin.index);
    return found;
}

std::vector<uint32_t> CheckRig::inputBits() const {
    std::vector<uint32_t> bits;
    for (const int32_t pin : inputStreams()) {
        const GuardedBuffer& buffer = buffers_.at(pin);
        const float* first = buffer.data() - buffer.frontGuard();
        const std::size_t total = buffer.frontGuard() + buffer.size() + buffer.backGuard();
        for (std::size_t i = 0; i < total; ++i) bits.push_back(bitsOf(first[i]));
    }
    return bits;
}

std::vector<uint32_t> CheckRig::outputBits(int32_t pin, int32_t start, int32_t count) const {
    std::vector<uint32_t> bits;
    const GuardedBuffer& buffer = buffers_.at(pin);
    for (int32_t i = 0; i < count; ++i) bits.push_back(bitsOf(buffer.data()[start + i]));
    return bits;
}

std::optional<std::string> CheckRig::outputFault(int32_t start, int32_t count) const {
    for (const int32_t pin : outputStreams()) {
        const GuardedBuffer& buffer = buffers_.at(pin);
        const std::string name = "\"" + pins_[static_cast<std::size_t>(pin)].name + "\"";
        if (const auto outside = buffer.firstTouchedOutside(start, std::max(count, 0)))
            return "sample " + std::to_string(*outside) + " of " + name + " written outside [" + std::to_string(start) +
                   ", " + std::to_string(start + std::max(count, 0)) + ")" +
                   (*outside < 0 || *outside >= static_cast<std::ptrdiff_t>(buffer.size()) ? " (in a guard zone)" : "");
        for (int32_t i = 0; i < count; ++i)
            if (buffer.isSentinel(start + i))
                return "sample " + std::to_string(start + i) + " of " + name + " left unwritten (still the sentinel)";
    }
    return std::nullopt;
}
