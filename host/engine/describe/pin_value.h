// Values for input pins, as given on the command line and resolved against
// the plug-in's own pin descriptions.
//
//   --pin Pitch=0.5            a stream held at 0.5
//   --pin Pitch=5V             the same in volts (1.0 = 10 V)
//   --pin BPM=ramp:60:180      a stream rising linearly from 60 to 180
//   --pin Wave=Saw             a list pin by the label of one of its choices
//   --pin Wave=2               ...or by its number
//   --at 1.5:Wave=Triangle     the same, from 1.5 seconds on
#pragma once

#include <cstdint>
#include <string>

#include "engine/describe/pin_info.h"

// "Name=value" as typed; the name is not yet looked up.
struct PinSetting {
    std::string pin;
    std::string value;
};

// "seconds:Name=value" as typed.
struct TimedSetting {
    double seconds = 0.0;
    PinSetting setting;
};

// What an input pin holds from some sample on.
struct PinValue {
    bool ramp = false;  // stream pins: a linear ramp from `from` to `to`
    float from = 0.0f;  // stream pins: the constant, or where the ramp starts
    float to = 0.0f;    // stream pins: where the ramp ends
    int32_t word = 0;   // other pins: the selection / integer / flag
    std::string shown;  // for messages: "0.5", "ramp 60 to 180", "Saw (2)"
};

// Each throws CommandError(ExitCode::Usage) naming what is wrong.
PinSetting parsePinSetting(const std::string& text);
TimedSetting parseTimedSetting(const std::string& text);
PinValue resolvePinValue(const PinInfo& pin, const std::string& value);

// The value a pin starts from when nobody sets it: its default text (list
// pins: the default's choice, else the first choice; streams: volts).
PinValue defaultPinValue(const PinInfo& pin);
