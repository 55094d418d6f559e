#include "modhost/compare/comparison_text.h"

#include <cstring>
#include <iomanip>
#include <sstream>

namespace {

std::string bitsText(float value) {
    uint32_t bits = 0;
    std::memcpy(&bits, &value, sizeof bits);
    std::ostringstream text;
    text << std::setprecision(9) << value << " (0x" << std::hex << std::setw(8) << std::setfill('0') << bits << ")";
    return text.str();
}

std::string where(const SampleAt& at, int rate) {
    std::ostringstream text;
    text << "frame " << at.frame;
    if (rate > 0) text << " (" << static_cast<double>(at.frame) / rate << " s)";
    text << ", channel " << at.channel;
    return text.str();
}

}  // namespace

void writeComparison(std::ostream& out, const WavComparison& result, const std::string& pathA,
                     const std::string& pathB) {
    const AudioShape& shape = result.a;
    std::ostringstream described;
    described << shape.frames << " frames, " << shape.channels << " channel(s) at " << shape.rate << " Hz";
    if (result.identical()) {
        out << pathA << " and " << pathB << " are identical to the bit: " << described.str() << "\n";
        if (result.a.format != result.b.format)
            out << "  (stored as " << result.a.format << " and " << result.b.format << ")\n";
        return;
    }
    out << pathA << " and " << pathB << " differ";
    if (result.comparedSamples > 0)
        out << " in " << result.differingSamples << " of " << result.comparedSamples << " samples";
    out << "\n";
    for (const std::string& line : result.shapeDifferences) out << "  " << line << "\n";
    if (result.first)
        out << "  first difference: " << where(*result.first, shape.rate) << ": " << bitsText(result.first->a) << " vs "
            << bitsText(result.first->b) << "\n";
    if (result.largest)
        out << "  largest difference: " << std::setprecision(9) << result.largestDifference << ", "
            << decibels(result.largestDifference) << " re full scale"
            << (result.peakA > 0.0
                    ? ", " + decibels(result.largestDifference / result.peakA) + " re " + pathA + "'s peak"
                    : std::string())
            << ", at " << where(*result.largest, shape.rate) << ": " << bitsText(result.largest->a) << " vs "
            << bitsText(result.largest->b) << "\n";
    if (result.nonFiniteDifferences > 0)
        out << "  " << result.nonFiniteDifferences << " differing sample(s) hold a NaN or an infinity\n";
}
