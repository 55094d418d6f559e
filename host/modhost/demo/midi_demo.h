// The MIDI part of the showcase: a short melody with tempo changes, written
// as a Standard MIDI File and played through both plug-ins exactly as
// `modhost render --midi` plays it.
//
//   midi-demo.mid            the piece (written by this file's generator)
//   midi-melody.wav          its notes through the oscillator (SoftSaw,
//                            gate on On/Off, --exact)
//   midi-melody.png          spectrogram, and each note's frequency against
//                            the frequency measured in the render
//   midi-tempo-delay.wav     its tempo map through the tempo module (1/8 note)
//   midi-tempo.png           the tempo map and the module's delay time
#pragma once

#include <functional>
#include <string>

#include "modhost/inputs/midi_file.h"
#include "modhost/demo/showcase.h"

// The piece: 20 beats over four tempi, with one overlap to show last-note
// priority.
MidiPiece midiDemoPiece();

// The render length the demo uses for a piece: its last note's end plus
// half a second, to a tenth of a second.
double midiDemoSeconds(const MidiScore& score);

void renderMidiDemo(const ShowcasePlugins& plugins, const std::string& outDir,
                    const std::function<void(const ShowcaseItem&)>& made);
