// --midi FILE.mid: a Standard MIDI File played into a plug-in's inputs.
//
// - Notes drive the Pitch input (1 V per octave, midi_note_pitch.h) with
//   last-note priority: a new note takes over at once; releasing it brings
//   back the latest note still held; with none held, Pitch stays where it
//   was (the oscillator keeps sounding unless a gate pin turns it off).
// - A gate pin, if named, is 1 while any note is held and 0 otherwise,
//   from the start: closed before the first note, and closed throughout
//   when the (chosen channel of the) file has none.
// - A note whose on and off fall on one sample (one tick) has no length:
//   it is left out, so it neither sounds nor comes back when the notes
//   over it end.
// - The file's tempo map drives the BPM input, a stream that carries the
//   tempo in beats per minute itself.
// Each is used when the plug-in has that input; a file that drives none of
// them is refused.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "modhost/inputs/midi_file.h"
#include "engine/describe/pin_info.h"
#include "engine/render/renderer.h"

struct MidiInputPins {
    std::string pitch = "Pitch";
    std::string bpm = "BPM";
    std::string gate;  // none unless named
    int channel = 0;   // 1..16: only that channel's notes; 0: every channel
};

struct MidiInputPlan {
    std::vector<std::pair<int32_t, PinValue>> start;  // start values: the gate, closed
    std::vector<RenderRequest::Change> changes;       // by time
    std::vector<std::string> summary;                 // lines for the render summary
    int64_t droppedAfterEnd = 0;                      // changes at or past the end of the render
};

// Throws CommandError(Usage) for a named pin that does not exist, a gate
// that is no list/bool/int pin, or a file that drives no pin.
MidiInputPlan planMidiInput(const MidiScore& score, const std::vector<PinInfo>& pins, const MidiInputPins& names,
                            int sampleRate, int64_t frames);
