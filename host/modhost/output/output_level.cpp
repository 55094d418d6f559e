#include "modhost/output/output_level.h"

#include <cmath>
#include <cstdio>

float gainFactor(double db) { return static_cast<float>(std::pow(10.0, db / 20.0)); }

float normalizingFactor(float peak, double targetDb) {
    if (!(peak > 0.0f) || !std::isfinite(peak)) return 1.0f;
    const float target = gainFactor(targetDb);
    float factor = static_cast<float>(static_cast<double>(target) / static_cast<double>(peak));
    // The division in double may round up past the target once in float.
    while (peak * factor > target) factor = std::nextafter(factor, 0.0f);
    return factor;
}

std::string dbfsText(double level) {
    if (!(level > 0.0)) return "-inf dBFS";
    char text[32];
    std::snprintf(text, sizeof text, "%+.2f dBFS", 20.0 * std::log10(level));
    return text;
}

std::string decibelText(double db) {
    char text[32];
    std::snprintf(text, sizeof text, "%+.4g dB", db);
    return text;
}

std::string peakText(float peak) {
    char text[32];
    std::snprintf(text, sizeof text, "%.6g", static_cast<double>(peak));
    return text + (" (" + dbfsText(peak) + ")");
}
