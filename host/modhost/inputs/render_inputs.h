// The scripted inputs of modhost render: --input (a pin from an audio file's
// channel or a CSV table), --timeline (a JSON script), --midi (a Standard
// MIDI File), --exact (split the newer generation's blocks at changes).
//
// A pin has one source. --pin, --at and --timeline together are one: the
// score written by hand, a start value and changes at times (--pin wins
// over a timeline's start value, so that a timeline can be tried at another
// setting). An --input file and the pins --midi drives (its pitch, gate and
// tempo pins) are each a source of their own for the whole render; a pin
// given two sources is refused, naming both.
//
// --input's FILE may itself hold ':'. The text after the last ':' is split
// off as the suffix when the part before it is an existing file, or when
// the whole is not one and the suffix reads as a channel number, held or
// ramp; otherwise the whole text is the file. A suffix that is split off
// and is no channel number (audio) or held/ramp (CSV) is refused as such.
#pragma once

#include <CLI/CLI.hpp>

#include <string>
#include <vector>

#include "modhost/inputs/midi_input.h"
#include "engine/describe/pin_info.h"
#include "engine/render/renderer.h"

struct RenderInputOptions {
    std::vector<std::string> inputs;  // PIN=FILE[:CHANNEL | :held | :ramp]
    bool resample = false;
    std::string timeline;
    std::string midi;
    MidiInputPins midiPins;   // channel comes from midiChannel
    std::string midiChannel;  // as typed; empty: every channel
    bool exact = false;
};

void addRenderInputOptions(CLI::App& command, RenderInputOptions& options);

// What can be told from the command line alone (the numbers and the form of
// each --input), checked before any work; throws CommandError(Usage).
void checkRenderInputOptions(const RenderInputOptions& options);

// Reads every file, adds to `request`, and returns lines for the render's
// summary. Throws CommandError(Usage) for anything it cannot use.
std::vector<std::string> applyRenderInputs(const RenderInputOptions& options, const std::vector<PinInfo>& pins,
                                           int sampleRate, RenderRequest& request);
