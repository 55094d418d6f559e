// --timeline FILE.json: a plug-in's start values and pin changes, scripted.
//
//   {
//     "comment": "anything; every object may carry one",
//     "bpm": 120,
//     "start":   { "Wave": "Saw", "Pitch": "0.5" },
//     "changes": [
//       { "seconds": 1.0, "pin": "Wave",   "value": "Triangle" },
//       { "sample": 66150, "pin": "Pitch", "value": "ramp:0.5:0.6" },
//       { "beat": 6,       "pin": "Unison", "value": "On" }
//     ]
//   }
//
// Each change gives its time in exactly one of "sample", "seconds" or
// "beat" (quarter notes at the constant "bpm", which beats require); a
// value is a string or a number, read as --pin reads it. Any other key is
// refused, so that a misspelt one cannot go unnoticed.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "engine/describe/pin_info.h"
#include "engine/render/renderer.h"

struct TimelinePlan {
    std::vector<std::pair<int32_t, PinValue>> start;
    std::vector<RenderRequest::Change> changes;
};

// Throws CommandError(Usage) naming the file and the place in it.
TimelinePlan readTimelineFile(const std::string& path, const std::vector<PinInfo>& pins, int sampleRate,
                              int64_t frames);
