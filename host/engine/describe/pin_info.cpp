#include "engine/describe/pin_info.h"

#include <charconv>
#include <cstdlib>

namespace {

std::optional<std::string> copyText(const char* text) {
    if (text == nullptr) return std::nullopt;
    return std::string(text);
}

template <typename Record>
PinInfo fromRecord(int32_t index, const Record& record) {
    PinInfo pin;
    pin.index = index;
    pin.hasName = record.name != nullptr;
    pin.name = pin.hasName ? record.name : "";
    pin.direction = record.direction;
    pin.datatype = record.datatype;
    pin.defaultText = copyText(record.defaultText);
    pin.listText = copyText(record.listText);
    pin.hasVariable = record.variable != nullptr;
    if (pin.datatype == DtEnum && pin.listText) pin.list = parseListText(*pin.listText);
    return pin;
}

}  // namespace

PinInfo makePinInfo(int32_t index, const PinProperties& record) {
    PinInfo pin = fromRecord(index, record);
    pin.flags = record.flags;
    return pin;
}

PinInfo makePinInfo(int32_t index, const LegacyPinProperties& record) { return fromRecord(index, record); }

std::string directionName(int32_t direction) {
    switch (direction) {
    case DirectionInput: return "input";
    case DirectionOutput: return "output";
    default: return "direction " + std::to_string(direction);
    }
}

std::string datatypeName(int32_t datatype) {
    switch (datatype) {
    case DtEnum: return "list";
    case DtForwarded: return "forwarded";
    case DtBool: return "bool";
    case DtFloatStream: return "stream";
    case DtInt: return "int";
    default: return "type " + std::to_string(datatype);
    }
}

std::optional<float> streamDefault(const PinInfo& pin) {
    if (!pin.defaultText || pin.defaultText->empty()) return std::nullopt;
    const std::string& text = *pin.defaultText;
    char* end = nullptr;
    const double volts = std::strtod(text.c_str(), &end);
    if (end != text.c_str() + text.size()) return std::nullopt;
    return static_cast<float>(volts / 10.0);
}

std::optional<int32_t> integerDefault(const PinInfo& pin) {
    if (!pin.defaultText || pin.defaultText->empty()) return std::nullopt;
    const std::string& text = *pin.defaultText;
    int32_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}
