// --input PIN=FILE.csv: a pin's values over time from a table of
// "time,value" rows (time in seconds, ascending; the value as --pin takes
// it: 0.5, 5V, Saw, 1...). A first row that is no number is a header.
//
//   held (the default)  each value holds from its time to the next row's
//   ramp                a stream moves linearly from each row's value to
//                       the next's, reaching it at the next row's time
// Before the first row the pin keeps its start value; after the last row
// the last value holds.
#pragma once

#include <string>
#include <vector>

#include "engine/describe/pin_info.h"
#include "engine/render/renderer.h"

enum class CsvShape { Held, Ramp };

// Changes of `pin` at the rows' samples (ramps as ramp segments). Throws
// CommandError(Usage) naming the file and line for anything it cannot
// read, a time that goes back, or a ramp on a pin that is no stream.
std::vector<RenderRequest::Change> readCsvInput(const std::string& path, const PinInfo& pin, CsvShape shape,
                                                int sampleRate);
