// What `modhost play`'s options mean for the plug-in's pins: the start
// values, the MIDI pitch and gate, the controllers and the transport's BPM
// pin, checked against the pins before any JACK client exists. Every
// mistake is a CommandError(Usage) that names the option.
#pragma once

#include <string>
#include <vector>

#include "engine/describe/pin_info.h"
#include "engine/describe/pin_value.h"
#include "modhost/play/play_engine.h"
#include "modhost/play/play_options.h"

PlaySetup planPlay(const PlayOptions& options, const std::vector<PinInfo>& pins);

// The input pin `name`; the error lists the inputs there are.
const PinInfo& inputNamed(const std::vector<PinInfo>& pins, const std::string& name);
// A value for a live run: a constant (a ramp needs a length, which a live
// run has not).
PinValue playValue(const PinInfo& pin, const std::string& text);
