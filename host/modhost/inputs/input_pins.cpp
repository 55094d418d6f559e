#include "modhost/inputs/input_pins.h"

#include "engine/exit_code.h"
#include "engine/describe/plugin_description.h"

std::optional<PinInfo> findInputPin(const std::vector<PinInfo>& pins, const std::string& name) {
    PluginDescription lookup;
    lookup.pins = pins;
    const auto found = lookup.findPin(name);
    if (!found || !pins[*found].isInput()) return std::nullopt;
    return pins[*found];
}

std::optional<int32_t> findInputPinIndex(const std::vector<PinInfo>& pins, const std::string& name) {
    if (const auto pin = findInputPin(pins, name)) return pin->index;
    return std::nullopt;
}

const PinInfo& inputPinNamed(const std::vector<PinInfo>& pins, const std::string& name, const std::string& what) {
    if (const auto pin = findInputPin(pins, name)) return pins[static_cast<std::size_t>(pin->index)];
    std::string names;
    for (const PinInfo& pin : pins)
        if (pin.isInput()) names += (names.empty() ? "" : ", ") + pin.name;
    throw CommandError(ExitCode::Usage, what + ": no input pin \"" + name + "\"; inputs: " + names);
}
