#include "engine/live/midi_note_pitch.h"

#include <cmath>

float midiNotePitch(double note) { return static_cast<float>(0.5 + (note - 69.0) / 120.0); }

double pitchHertz(float pitch) { return 440.0 * std::exp2(10.0 * static_cast<double>(pitch) - 5.0); }
