#include "engine/live/note_input.h"

#include "engine/live/midi_note_pitch.h"

void NoteInput::note(uint32_t frame, bool on, int channel, int key) noexcept {
    if (groupOpen_ && frame != groupFrame_) flush();
    if (!groupOpen_) {
        groupOpen_ = true;
        groupFrame_ = frame;
        groupKeyBefore_ = notes_.topNote();
        gateWasOpen_ = gateOpen_;
    }
    if (on)
        notes_.press(channel, key);
    else
        notes_.release(channel, key);
    gateOpen_ = notes_.any();
}

void NoteInput::flush() noexcept {
    if (!groupOpen_) return;
    groupOpen_ = false;
    // With no note left the pitch stays where it was.
    if (pitchPin_ >= 0 && notes_.any() && notes_.topNote() != groupKeyBefore_)
        (void)engine_->addChange(groupFrame_, {pitchPin_, midiNotePitch(notes_.top()), 0});
    if (gatePin_ >= 0 && gateOpen_ != gateWasOpen_)
        (void)engine_->addChange(groupFrame_, {gatePin_, 0.0f, gateOpen_ ? gateOpenWord_ : gateClosedWord_});
}

void NoteInput::clear() noexcept {
    notes_.clear();
    groupOpen_ = false;
    gateOpen_ = false;
}
