#include "port_layout.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <set>

namespace {

bool sameText(const std::string& a, const std::string& b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

std::optional<double> numberOf(const std::optional<std::string>& text) {
    if (!text || text->empty()) return std::nullopt;
    char* end = nullptr;
    const double value = std::strtod(text->c_str(), &end);
    if (end != text->c_str() + text->size()) return std::nullopt;
    return value;
}

std::optional<int32_t> choiceWord(const PinInfo& pin, const char* label) {
    for (const ListChoice& choice : pin.list.choices)
        if (sameText(choice.label, label)) return choice.value;
    return std::nullopt;
}

// The range a stream input is shown with: the modules' documented ranges
// where a pin is known by name, else the +-10 V of a modular patch.
void streamRange(LayoutPort& port, const PinInfo& pin) {
    if (sameText(pin.name, "BPM")) {
        port.unitsPerLevel = 1.0;
        port.unit = "bpm";
        port.minimum = 1.0f;
        port.maximum = 400.0f;
    } else if (sameText(pin.name, "Pitch")) {
        port.unit = "volt";
        port.minimum = 0.0f;
        port.maximum = 9.5f;  // the oscillator plays anything above as 9.5 V
    } else {
        port.unit = "volt";
        port.minimum = -10.0f;
        port.maximum = 10.0f;
    }
    port.defaultValue = static_cast<float>(numberOf(pin.defaultText).value_or(0.0));
    port.minimum = std::min(port.minimum, port.defaultValue);
    port.maximum = std::max(port.maximum, port.defaultValue);
}

void listRange(LayoutPort& port, const PinInfo& pin) {
    const std::optional<int32_t> given = integerDefault(pin);
    std::optional<int32_t> chosen;
    for (const ListChoice& choice : pin.list.choices) {
        port.points.push_back({choice.label, choice.value});
        if (given && choice.value == *given) chosen = choice.value;
    }
    // The default text names no choice: the first one, as modhost takes it.
    if (!chosen && !pin.list.choices.empty()) chosen = pin.list.choices.front().value;
    port.defaultValue = static_cast<float>(chosen.value_or(given.value_or(0)));
    int32_t lowest = chosen.value_or(0), highest = lowest;
    for (const ScalePoint& point : port.points) {
        lowest = std::min(lowest, point.value);
        highest = std::max(highest, point.value);
    }
    port.minimum = static_cast<float>(lowest);
    port.maximum = static_cast<float>(highest);
}

}  // namespace

std::string portSymbol(const std::string& name) {
    const bool digitFirst = !name.empty() && std::isdigit(static_cast<unsigned char>(name.front()));
    std::string symbol(name.empty() || digitFirst ? 1 : 0, '_');
    for (char c : name) symbol.push_back(std::isalnum(static_cast<unsigned char>(c)) ? c : '_');
    return symbol;
}

PortLayout layoutPorts(const std::vector<PinInfo>& pins) {
    PortLayout layout;
    std::set<std::string> symbols;
    const auto add = [&](LayoutPort port) {
        port.index = static_cast<uint32_t>(layout.ports.size());
        // Two pins may share a name; symbols must not.
        const std::string base = port.symbol;
        for (int n = 2; !symbols.insert(port.symbol).second; ++n) port.symbol = base + "_" + std::to_string(n);
        layout.ports.push_back(std::move(port));
        return layout.ports.back().index;
    };
    for (const PinInfo& pin : pins) {
        LayoutPort port;
        port.pin = pin.index;
        port.name = pin.hasName && !pin.name.empty() ? pin.name : "Pin " + std::to_string(pin.index);
        port.symbol = portSymbol(port.name);
        if (pin.isOutput()) {
            if (!pin.isStream()) continue;
            port.role = PortRole::AudioOutput;
        } else if (pin.isStream()) {
            port.role = PortRole::StreamInput;
            streamRange(port, pin);
            if (sameText(pin.name, "Pitch") && layout.pitchPin < 0) layout.pitchPin = pin.index;
            if (sameText(pin.name, "BPM") && layout.bpmPin < 0) layout.bpmPin = pin.index;
        } else if (pin.isList()) {
            port.role = PortRole::ListInput;
            listRange(port, pin);
            const auto on = choiceWord(pin, "On");
            const auto off = choiceWord(pin, "Off");
            if ((sameText(pin.name, "On/Off") || sameText(pin.name, "Gate")) && on && off && layout.gatePin < 0) {
                layout.gatePin = pin.index;
                layout.gateOn = *on;
                layout.gateOff = *off;
            }
        } else if (pin.datatype == DtBool) {
            port.role = PortRole::BoolInput;
            port.maximum = 1.0f;
            port.defaultValue = integerDefault(pin).value_or(0) != 0 ? 1.0f : 0.0f;
            if ((sameText(pin.name, "On/Off") || sameText(pin.name, "Gate")) && layout.gatePin < 0)
                layout.gatePin = pin.index;
        } else if (pin.datatype == DtInt) {
            port.role = PortRole::IntInput;
            port.defaultValue = static_cast<float>(integerDefault(pin).value_or(0));
            port.minimum = std::min(-32768.0f, port.defaultValue);
            port.maximum = std::max(32767.0f, port.defaultValue);
        } else {
            continue;
        }
        add(std::move(port));
    }
    if (layout.pitchPin >= 0 || layout.gatePin >= 0) {
        LayoutPort midi;
        midi.role = PortRole::MidiInput;
        midi.symbol = "midi_in";
        midi.name = "MIDI in";
        layout.midiPort = add(std::move(midi));
    }
    if (layout.bpmPin >= 0) {
        LayoutPort time;
        time.role = PortRole::TimeInput;
        time.symbol = "transport";
        time.name = "Transport";
        layout.timePort = add(std::move(time));
    }
    return layout;
}

const char* portRoleText(PortRole role) {
    switch (role) {
    case PortRole::AudioOutput: return "audio output";
    case PortRole::StreamInput: return "control / CV input";
    case PortRole::ListInput: return "enumeration";
    case PortRole::BoolInput: return "toggle";
    case PortRole::IntInput: return "integer";
    case PortRole::MidiInput: return "MIDI input (optional)";
    case PortRole::TimeInput: return "transport input (optional)";
    }
    return "";
}
