#include "engine/describe/pin_value.h"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <sstream>

#include "engine/exit_code.h"

namespace {

[[noreturn]] void usage(const std::string& message) { throw CommandError(ExitCode::Usage, message); }

std::optional<double> number(const std::string& text) {
    if (text.empty()) return std::nullopt;
    char* end = nullptr;
    const double value = std::strtod(text.c_str(), &end);
    if (end != text.c_str() + text.size() || !std::isfinite(value)) return std::nullopt;
    return value;
}

std::optional<int32_t> integer(const std::string& text) {
    int32_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

// A number a stream sample can hold: within the range of a 32-bit float,
// and not so small that it would silently become 0.
bool fitsFloat(double value) {
    const double size = std::fabs(value);
    return size <= static_cast<double>(std::numeric_limits<float>::max()) &&
           (size == 0.0 || size >= static_cast<double>(std::numeric_limits<float>::denorm_min()));
}

// A stream level: a plain number, or volts with a trailing V.
std::optional<float> level(const std::string& text) {
    const bool inVolts = !text.empty() && (text.back() == 'V' || text.back() == 'v');
    const auto value = number(inVolts ? text.substr(0, text.size() - 1) : text);
    if (!value) return std::nullopt;
    const double scaled = inVolts ? *value / 10.0 : *value;
    if (!fitsFloat(scaled))
        usage("\"" + text + "\" is out of the range of a stream sample (a 32-bit float: about 3.4e38 at most)");
    return static_cast<float>(scaled);
}

std::string shownFloat(float value) {
    std::ostringstream out;
    out << value;
    return out.str();
}

std::string where(const PinInfo& pin) { return "pin \"" + pin.name + "\""; }

}  // namespace

PinSetting parsePinSetting(const std::string& text) {
    const std::size_t equals = text.find('=');
    if (equals == std::string::npos || equals == 0)
        usage("\"" + text + "\": expected NAME=VALUE, e.g. Pitch=0.5 or Wave=Saw");
    return {text.substr(0, equals), text.substr(equals + 1)};
}

TimedSetting parseTimedSetting(const std::string& text) {
    const std::size_t colon = text.find(':');
    if (colon == std::string::npos) usage("\"" + text + "\": expected SECONDS:NAME=VALUE, e.g. 1.5:Wave=Triangle");
    const auto seconds = number(text.substr(0, colon));
    if (!seconds || *seconds < 0.0) usage("\"" + text + "\": the time must be a number of seconds, 0 or more");
    return {*seconds, parsePinSetting(text.substr(colon + 1))};
}

PinValue resolvePinValue(const PinInfo& pin, const std::string& value) {
    if (!pin.isInput()) usage(where(pin) + " is an output; only inputs can be set");
    PinValue resolved;
    switch (pin.datatype) {
    case DtFloatStream: {
        if (value.rfind("ramp:", 0) == 0) {
            const std::string rest = value.substr(5);
            const std::size_t colon = rest.find(':');
            const auto from = colon == std::string::npos ? std::nullopt : level(rest.substr(0, colon));
            const auto to = colon == std::string::npos ? std::nullopt : level(rest.substr(colon + 1));
            if (!from || !to) usage(where(pin) + ": \"" + value + "\": expected ramp:FROM:TO, e.g. ramp:60:180");
            resolved.ramp = true;
            resolved.from = *from;
            resolved.to = *to;
            resolved.shown = "ramp " + shownFloat(*from) + " to " + shownFloat(*to);
            return resolved;
        }
        const auto constant = level(value);
        if (!constant) usage(where(pin) + ": \"" + value + "\" is neither a number nor ramp:FROM:TO");
        resolved.from = resolved.to = *constant;
        resolved.shown = shownFloat(*constant);
        return resolved;
    }
    case DtEnum: {
        if (const auto choice = findChoice(pin.list.choices, value)) {
            resolved.word = choice->value;
            resolved.shown = choice->label + " (" + std::to_string(choice->value) + ")";
            return resolved;
        }
        const auto selection = integer(value);
        if (selection && *selection >= INT16_MIN && *selection <= INT16_MAX) {
            const auto choice = choiceWithValue(pin.list.choices, static_cast<int16_t>(*selection));
            if (!choice && !pin.list.choices.empty())
                usage(where(pin) + ": " + value + " is not one of its choices (see modhost info)");
            resolved.word = *selection;
            resolved.shown = choice ? choice->label + " (" + value + ")" : value;
            return resolved;
        }
        std::string labels;
        for (const ListChoice& choice : pin.list.choices) labels += (labels.empty() ? "" : ", ") + choice.label;
        usage(where(pin) + ": no choice \"" + value + "\"; choices: " + labels);
    }
    case DtBool: {
        if (value == "1" || value == "on" || value == "yes" || value == "true")
            resolved.word = 1;
        else if (value == "0" || value == "off" || value == "no" || value == "false")
            resolved.word = 0;
        else
            usage(where(pin) + ": \"" + value + "\" is no flag (1/0, on/off, yes/no, true/false)");
        resolved.shown = std::to_string(resolved.word);
        return resolved;
    }
    case DtInt: {
        const auto word = integer(value);
        if (!word) usage(where(pin) + ": \"" + value + "\" is no 32-bit integer");
        resolved.word = *word;
        resolved.shown = value;
        return resolved;
    }
    default: usage(where(pin) + " has the data type " + datatypeName(pin.datatype) + ", which modhost cannot set");
    }
}

PinValue defaultPinValue(const PinInfo& pin) {
    PinValue value;
    if (pin.isStream()) {
        value.from = value.to = streamDefault(pin).value_or(0.0f);
        value.shown = shownFloat(value.from);
        if (pin.defaultText && streamDefault(pin)) value.shown += " (default " + *pin.defaultText + " V)";
        return value;
    }
    const auto word = integerDefault(pin);
    if (pin.isList()) {
        auto choice = word && *word >= INT16_MIN && *word <= INT16_MAX
                          ? choiceWithValue(pin.list.choices, static_cast<int16_t>(*word))
                          : std::nullopt;
        if (!choice && !pin.list.choices.empty()) choice = pin.list.choices.front();
        value.word = choice ? choice->value : word.value_or(0);
        value.shown = choice ? choice->label + " (" + std::to_string(choice->value) + ")" : std::to_string(value.word);
        return value;
    }
    value.word = word.value_or(0);
    value.shown = std::to_string(value.word);
    return value;
}
