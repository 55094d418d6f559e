// The frame's open driven by the oscillator's own pin descriptions, with
// every question recorded.
//
// OscillatorModule is final, so the recording happens in a module of this
// test that answers each question with the oscillator's answer. Its file is
// built like the frame (no type information), since the module derives
// from ModuleBase.
#pragma once

#include <cstdint>
#include <vector>

struct OpenRecord {
    std::vector<int32_t> asked;     // indexes passed to getPinProperties, in order
    std::vector<int32_t> requests;  // request numbers sent to the host, in order
    int32_t pinCount = 0;           // pins created
};

// Opens a module described exactly as the oscillator, whose host holds
// `hostPinCount` pins.
OpenRecord openWithOscillatorDescriptions(int32_t hostPinCount);
