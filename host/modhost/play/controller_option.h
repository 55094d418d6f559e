// --cc NUMBER=PIN: a MIDI controller number and the pin it drives in
// `modhost play` (the mapping itself is the live engine's, midi_mapping.h).
#pragma once

#include <string>
#include <vector>

#include "engine/describe/pin_info.h"
#include "engine/live/midi_mapping.h"

struct ControllerSetting {
    int number = 0;
    ControllerTarget target;
};

// "NUMBER=PIN" from the command line, resolved against the pins. Throws
// CommandError(Usage) naming what is wrong.
ControllerSetting parseControllerSetting(const std::string& text, const std::vector<PinInfo>& pins);
