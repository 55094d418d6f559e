// HeldNotes: the MIDI notes held down, as they drive a module's pitch and
// gate, by the rule of `modhost render --midi`: the last note struck
// sounds; releasing it brings back the newest note still held; releasing
// the only one leaves the pitch where it is and closes the gate. A note is
// its channel and key: a note-off on another channel releases nothing.
// A fixed array: safe on the audio path.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

class HeldNotes {
public:
    void press(int channel, int key) noexcept;
    void release(int channel, int key) noexcept;
    bool any() const noexcept { return count_ > 0; }
    // The key that sounds; -1 while none is held.
    int top() const noexcept { return count_ > 0 ? held_[count_ - 1] & 0x7F : -1; }
    // The channel and key that sound (channel * 128 + key); -1 for none.
    int topNote() const noexcept { return count_ > 0 ? held_[count_ - 1] : -1; }
    void clear() noexcept { count_ = 0; }

private:
    std::array<uint16_t, 16 * 128> held_{};  // channel * 128 + key, oldest first
    std::size_t count_ = 0;
};
