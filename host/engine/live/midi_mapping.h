// MidiMapping: what a MIDI message means for the plug-in's pins.
//
// Notes drive a pitch pin at 1 V per octave on the host's scale (1.0 =
// 10 V): note 69 is 0.5 and each octave adds 0.1. Priority goes to the last
// note: releasing it returns to the newest note still held, and releasing
// the only held note leaves the pitch where it is; a gate pin (--midi-gate)
// is what silences the module then, open while any note is held and
// closed otherwise, from the start. A note released on the frame it was
// struck lasted no frame: the pitch goes back to what it was before it.
// Control changes go to the pins a host maps them to, scaled to the pin's
// kind. Everything here runs on the audio thread: fixed arrays, no
// allocation.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "engine/describe/pin_info.h"
#include "engine/live/change_queue.h"

// The level of pitch pin for MIDI note `note` (0..127).
float pitchOfNote(int note) noexcept;

// Held notes, oldest first; the last one sounds.
class NoteStack {
public:
    // The pitch to play from now on, if it changes.
    std::optional<float> noteOn(int note) noexcept;
    std::optional<float> noteOff(int note) noexcept;
    bool anyHeld() const noexcept { return count_ > 0; }

private:
    std::array<uint8_t, 128> held_{};
    std::size_t count_ = 0;
};

// What one controller number drives: a pin and how a value 0..127 becomes
// that pin's value.
struct ControllerTarget {
    int32_t pin = -1;  // -1: nothing
    int32_t datatype = DtFloatStream;
    // List pins: the choices' value words, in list order.
    std::vector<int32_t> choiceWords;
};

// A list pin takes the choice at v * choices / 128 (the whole range of the
// controller spread over the list), a bool pin on from 64, an int pin the
// value itself, a stream pin v / 127.
PinChange controllerChange(const ControllerTarget& target, int value) noexcept;
