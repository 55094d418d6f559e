// PortLayout: the LV2 ports a module's pins become, one rule for the bundle
// writer (which describes them in Turtle) and the wrapper (which drives the
// module through them), so that the two can never disagree on an index.
//
//   - a stream output: an audio output port;
//   - a stream input: a control port that also takes lv2:CVPort (a morph
//     port), in the pin's own unit: volts (port 5 is the stream value 0.5,
//     the host's scale of 1.0 = 10 V), or beats per minute for a tempo
//     input named "BPM", which carries its tempo as it is;
//   - a list input: an integer control port with lv2:enumeration, one scale
//     point per choice, labelled with the choice's text;
//   - a bool input: an lv2:toggled port; an int input: an integer port;
//   - a module with a stream input "Pitch" (or a gate, below) gets a MIDI
//     input, a module with a stream input "BPM" a time:Position input, both
//     atom ports that a host may leave unconnected.
// Output pins of other kinds and pins of unknown kinds get no port: nothing
// in LV2 reads them. The gate is a list input named "On/Off" or "Gate" with
// choices "On" and "Off", or a bool input of that name.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "engine/describe/pin_info.h"

enum class PortRole { AudioOutput, StreamInput, ListInput, BoolInput, IntInput, MidiInput, TimeInput };

struct ScalePoint {
    std::string label;
    int32_t value = 0;
};

struct LayoutPort {
    uint32_t index = 0;
    PortRole role = PortRole::AudioOutput;
    int32_t pin = -1;  // the module's pin; -1 for the atom inputs
    std::string symbol;
    std::string name;
    // Control ports: range and default in the port's unit.
    float minimum = 0.0f;
    float maximum = 1.0f;
    float defaultValue = 0.0f;
    // Stream inputs: the stream value is port / unitsPerLevel (10 for volts).
    double unitsPerLevel = 10.0;
    std::string unit;  // a units: name ("volt", "bpm"), "" for none
    std::vector<ScalePoint> points;

    bool isControl() const {
        return role == PortRole::StreamInput || role == PortRole::ListInput || role == PortRole::BoolInput ||
               role == PortRole::IntInput;
    }
    // The level a stream input gets for a port value, rounded once to float.
    float levelOf(float portValue) const { return static_cast<float>(static_cast<double>(portValue) / unitsPerLevel); }
};

struct PortLayout {
    std::vector<LayoutPort> ports;  // by port index
    int32_t pitchPin = -1;          // the stream input notes drive
    int32_t gatePin = -1;           // the input that is on while a note is held
    int32_t gateOn = 1;             // its value words
    int32_t gateOff = 0;
    int32_t bpmPin = -1;  // the stream input the host's tempo drives
    std::optional<uint32_t> midiPort;
    std::optional<uint32_t> timePort;
};

PortLayout layoutPorts(const std::vector<PinInfo>& pins);

// What a port of the role is, in a line of `modhost lv2`'s summary:
// "audio output", "enumeration"...
const char* portRoleText(PortRole role);

// "On/Off" -> "On_Off", "delay time" -> "delay_time": letters, digits and
// '_', not starting with a digit (LV2's rule for lv2:symbol).
std::string portSymbol(const std::string& name);
