// The scripted inputs of modhost render: --input (a pin from an audio file's
// channel or a CSV table), --timeline (a JSON script), --midi (a Standard
// MIDI File), --exact (split the newer generation's blocks at changes).
// They add to what --pin and --at set: --pin wins over a timeline's start
// values, and a pin fed from an audio file takes no other changes.
#pragma once

#include <CLI/CLI.hpp>

#include <string>
#include <vector>

#include "inputs/midi_input.h"
#include "pin_info.h"
#include "renderer.h"

struct RenderInputOptions {
    std::vector<std::string> inputs;  // PIN=FILE[:CHANNEL | :held | :ramp]
    bool resample = false;
    std::string timeline;
    std::string midi;
    MidiInputPins midiPins;
    bool exact = false;
};

void addRenderInputOptions(CLI::App& command, RenderInputOptions& options);

// Reads every file, adds to `request`, and returns lines for the render's
// summary. Throws CommandError(Usage) for anything it cannot use.
std::vector<std::string> applyRenderInputs(const RenderInputOptions& options, const std::vector<PinInfo>& pins,
                                           int sampleRate, RenderRequest& request);
