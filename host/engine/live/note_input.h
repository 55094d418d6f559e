// NoteInput: MIDI notes as they drive a module's pitch pin and gate pin in
// a live engine, by the rule of `modhost render --midi`: the last note
// struck sounds (HeldNotes), and the notes of one frame count together, so
// that the pitch and the gate change once, to what they are after all of
// them (a note released as the next is struck is legato: the gate stays
// open). With no note left the pitch stays where it was. Audio thread:
// fixed arrays, no allocation.
#pragma once

#include <cstdint>

#include "engine/live/held_notes.h"
#include "engine/live/live_engine.h"

class NoteInput {
public:
    // The engine the notes go to, its pitch pin and its gate pin (-1: none).
    NoteInput(LiveEngine& engine, int32_t pitchPin, int32_t gatePin) noexcept
        : engine_(&engine), pitchPin_(pitchPin), gatePin_(gatePin) {}

    // The gate pin's words while a note is held and while none is.
    void setGateWords(int32_t open, int32_t closed) noexcept {
        gateOpenWord_ = open;
        gateClosedWord_ = closed;
    }
    // A note at `frame` of the coming period; notes come in frame order.
    // The notes of an earlier frame go to the engine first.
    void note(uint32_t frame, bool on, int channel, int key) noexcept;
    // Hands the notes still waiting to the engine at their frame: the
    // pitch pin's level when the note that sounds changed, the gate pin's
    // word when the gate opened or closed. Before the engine runs a period
    // and before a change of another source at a later frame.
    void flush() noexcept;
    // Whether a note is held, as the notes handed in so far leave it.
    bool gateOpen() const noexcept { return gateOpen_; }
    void clear() noexcept;

private:
    LiveEngine* engine_;
    int32_t pitchPin_;
    int32_t gatePin_;
    int32_t gateOpenWord_ = 1;
    int32_t gateClosedWord_ = 0;
    HeldNotes notes_;
    bool groupOpen_ = false;
    uint32_t groupFrame_ = 0;
    int groupKeyBefore_ = -1;  // the note (HeldNotes::topNote) sounding as the group began
    bool gateOpen_ = false;
    bool gateWasOpen_ = false;
};
