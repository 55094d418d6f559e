// The pin numbers of both modules as they describe their pins to a host.
#pragma once

#include <cstdint>

enum OscillatorPinNumber : int32_t { Pitch = 0, Wave = 1, Sync = 2, Detune = 3, Unison = 4, OnOff = 5, Output = 6 };
enum TempoPinNumber : uint32_t { Bpm = 0, Quantize = 1, Dotted = 2, DelayTime = 3 };
