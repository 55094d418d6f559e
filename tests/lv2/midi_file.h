// Standard MIDI Files for the LV2 tests: the notes and tempi a test plays
// in a host, written for `modhost render --midi` (and Ardour) to read.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

// One track, 480 ticks a quarter note; `events` are (tick, status, data1,
// data2) in tick order; `tempi` (tick, microseconds a quarter), the first
// at tick 0.
void writeMidiFile(const std::string& path, const std::vector<std::array<uint32_t, 4>>& events,
                   const std::vector<std::pair<uint32_t, uint32_t>>& tempi);
