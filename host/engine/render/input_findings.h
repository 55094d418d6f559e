// What the renderer learns about the stream inputs it feeds: the range a
// module documents for an input, and the two findings against it (values
// fed outside it, values the plug-in wrote back over). Records only, so that
// the renderer, its input watch and the report that names the known
// modules' ranges (modhost/report/documented_ranges.h) share them without
// including one another.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

struct DocumentedRange {
    std::optional<float> highest;  // values above it are outside
    std::optional<float> lowest;   // values at or below it are outside
    std::string effect;            // "the module renders them as 0.95 (9.5 V), its highest pitch"
};

inline bool outside(const DocumentedRange& range, float value) {
    return (range.highest && value > *range.highest) || (range.lowest && value <= *range.lowest);
}

// A stream input whose buffer the plug-in changed: it replaces values
// outside the range it takes (the oscillator writes its highest pitch back
// over a higher one), so what is rendered is not what was asked.
struct InputRewrite {
    int32_t pin = 0;
    int64_t count = 0;      // samples changed
    int64_t firstTime = 0;  // sample time of the first
    float given = 0.0f;     // what the host wrote there
    float rendered = 0.0f;  // what the plug-in left in its place
};

// A stream input fed values outside the range its module documents.
struct OutOfRange {
    int32_t pin = 0;
    int64_t count = 0;      // samples outside
    int64_t firstTime = 0;  // sample time of the first
    float first = 0.0f;     // its value
};
