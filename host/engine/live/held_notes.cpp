#include "engine/live/held_notes.h"

void HeldNotes::press(int channel, int key) noexcept {
    if (channel < 0 || channel > 15 || key < 0 || key > 127) return;
    release(channel, key);  // struck again: it moves to the top
    held_[count_++] = static_cast<uint16_t>(channel * 128 + key);
}

void HeldNotes::release(int channel, int key) noexcept {
    const int note = channel * 128 + key;
    for (std::size_t i = 0; i < count_; ++i) {
        if (held_[i] != note) continue;
        for (std::size_t j = i + 1; j < count_; ++j) held_[j - 1] = held_[j];
        --count_;
        return;
    }
}
