#include "modhost/play/play_setup.h"

#include <iostream>

#include "engine/exit_code.h"
#include "modhost/inputs/input_pins.h"

const PinInfo& inputNamed(const std::vector<PinInfo>& pins, const std::string& name) {
    const auto found = findInputPinIndex(pins, name);
    if (!found) {
        std::string names;
        for (const PinInfo& pin : pins)
            if (pin.isInput()) names += (names.empty() ? "" : ", ") + pin.name;
        throw CommandError(ExitCode::Usage, "no input pin \"" + name + "\"; inputs: " + names);
    }
    return pins[static_cast<std::size_t>(*found)];
}

PinValue playValue(const PinInfo& pin, const std::string& text) {
    PinValue value = resolvePinValue(pin, text);
    if (value.ramp)
        throw CommandError(ExitCode::Usage, "pin \"" + pin.name +
                                                "\": a ramp needs a length, which a live run has not; give a "
                                                "constant (or patch a signal into the port)");
    return value;
}

PlaySetup planPlay(const PlayOptions& options, const std::vector<PinInfo>& pins) {
    PlaySetup setup;
    for (const std::string& text : options.pins) {
        const PinSetting setting = parsePinSetting(text);
        const PinInfo& pin = inputNamed(pins, setting.pin);
        setup.initial.emplace_back(pin.index, playValue(pin, setting.value));
    }
    if (!options.controllers.empty() && !options.midi)
        throw CommandError(ExitCode::Usage, "--cc maps MIDI controllers: give --midi as well");
    for (const std::string& text : options.controllers) setup.controllers.push_back(parseControllerSetting(text, pins));
    if (!options.gate.empty()) {
        if (!options.midi)
            throw CommandError(ExitCode::Usage,
                               "--midi-gate opens a pin while a MIDI note is held: give --midi as well");
        const PinInfo& gate = inputNamed(pins, options.gate);
        if (gate.isStream()) throw CommandError(ExitCode::Usage, "--midi-gate " + options.gate + ": a stream pin");
        // The gate is that pin's one source.
        for (const std::string& text : options.pins)
            if (findInputPinIndex(pins, parsePinSetting(text).pin) == gate.index)
                throw CommandError(ExitCode::Usage, "--pin " + text + ": pin \"" + gate.name +
                                                        "\" is the MIDI gate (--midi-gate " + options.gate + ")");
        for (const ControllerSetting& controller : setup.controllers)
            if (controller.target.pin == gate.index)
                throw CommandError(ExitCode::Usage, "--cc " + std::to_string(controller.number) + "=" + options.gate +
                                                        ": pin \"" + gate.name + "\" is the MIDI gate (--midi-gate " +
                                                        options.gate + ")");
        const PinValue closed = resolvePinValue(gate, "0");
        setup.gatePin = gate.index;
        setup.gateOpen = resolvePinValue(gate, "1").word;
        setup.gateClosed = closed.word;
        setup.initial.emplace_back(gate.index, closed);  // closed until the first note
    }
    if (options.midi) {
        setup.pitchPin = findInputPinIndex(pins, "Pitch");
        if (setup.pitchPin && !pins[static_cast<std::size_t>(*setup.pitchPin)].isStream()) setup.pitchPin.reset();
        if (!setup.pitchPin) std::cerr << "modhost: the plug-in has no Pitch stream pin: MIDI notes are ignored\n";
    }
    if (options.transport) {
        setup.tempoPin = findInputPinIndex(pins, "BPM");
        if (!setup.tempoPin || !pins[static_cast<std::size_t>(*setup.tempoPin)].isStream())
            throw CommandError(ExitCode::Usage, "--transport drives a BPM stream pin, and the plug-in has none");
    }

    return setup;
}
