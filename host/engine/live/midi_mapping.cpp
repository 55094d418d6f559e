#include "engine/live/midi_mapping.h"

#include "engine/live/midi_note_pitch.h"

float pitchOfNote(int note) noexcept { return midiNotePitch(note); }

std::optional<float> NoteStack::noteOn(int note) noexcept {
    if (note < 0 || note > 127) return std::nullopt;
    (void)noteOff(note);  // a repeated note moves to the top
    held_[count_++] = static_cast<uint8_t>(note);
    return pitchOfNote(note);
}

std::optional<float> NoteStack::noteOff(int note) noexcept {
    for (std::size_t i = 0; i < count_; ++i) {
        if (held_[i] != note) continue;
        const bool wasLast = i + 1 == count_;
        for (std::size_t j = i + 1; j < count_; ++j) held_[j - 1] = held_[j];
        --count_;
        if (wasLast && count_ > 0) return pitchOfNote(held_[count_ - 1]);
        return std::nullopt;
    }
    return std::nullopt;
}

PinChange controllerChange(const ControllerTarget& target, int value) noexcept {
    PinChange change;
    change.pin = target.pin;
    switch (target.datatype) {
    case DtEnum:
        if (!target.choiceWords.empty()) {
            const std::size_t at = static_cast<std::size_t>(value) * target.choiceWords.size() / 128;
            change.word = target.choiceWords[at < target.choiceWords.size() ? at : target.choiceWords.size() - 1];
        } else {
            change.word = value;
        }
        break;
    case DtBool: change.word = value >= 64 ? 1 : 0; break;
    case DtInt: change.word = value; break;
    default: change.level = static_cast<float>(value / 127.0); break;
    }
    return change;
}
