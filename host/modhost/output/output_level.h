// OutputLevel: what render does to the level of the plug-in's output
// before writing it. Nothing by default, so that a file holds the module's
// own samples bit for bit (what `diff` and `--against` compare).
//
//   --gain DB          every sample times 10^(DB/20), as it is rendered
//   --normalize[=DB]   the whole render scaled by one factor so that its
//                      peak is at DB dBFS (0 by default, at most 0): the
//                      factor is known only once the last sample is, so
//                      the render is written first and scaled in a second
//                      pass (output_rescale.h)
//
// The two are exclusive: both set the level, and a normalized render's
// level does not depend on a gain given before it.
// Full scale is 1.0, 0 dBFS; a float WAV holds more, but a player clips it.
#pragma once

#include <optional>
#include <string>

struct OutputLevel {
    std::optional<double> gainDb;       // --gain
    std::optional<double> normalizeDb;  // --normalize: the peak it aims at
};

// 10^(db/20), as the float every sample is multiplied by.
float gainFactor(double db);

// The factor that brings a render whose peak is `peak` to `targetDb` dBFS:
// the scaled peak (peak * factor in float, as the samples are scaled) is
// never above the target and at most a rounding step or two below it. 1 for a silent
// render, which no factor brings anywhere.
float normalizingFactor(float peak, double targetDb);

// A level in dBFS for messages: "+6.11 dBFS", "-0.50 dBFS", "-inf dBFS".
std::string dbfsText(double level);
// A peak for messages: "2.01886 (+6.10 dBFS)".
std::string peakText(float peak);
// A gain for messages: "+6.11 dB", "-6 dB".
std::string decibelText(double db);
