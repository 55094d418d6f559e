#include "modhost/report/render_summary.h"

#include <cmath>
#include <sstream>

#include "engine/describe/list_text.h"
#include "modhost/output/output_level.h"

namespace {

std::string plain(double value) {
    std::ostringstream out;
    out << value;
    return out.str();
}

std::string volts(float value) { return plain(static_cast<double>(value) * 10.0) + " V"; }

std::string timeText(int64_t sample, int sampleRate) {
    return "sample " + std::to_string(sample) + " (" + plain(static_cast<double>(sample) / sampleRate) + " s)";
}

}  // namespace

std::string streamValueText(const PinValue& value) {
    if (value.ramp)
        return "ramp " + plain(value.from) + " to " + plain(value.to) + " (" + volts(value.from) + " to " +
               volts(value.to) + ")";
    return plain(value.from) + " (" + volts(value.from) + ")";
}

void printPinSummary(std::ostream& out, const std::vector<PinInfo>& pins, const RenderRequest& request,
                     const std::set<int32_t>& given) {
    for (const PinInfo& pin : pins) {
        if (!pin.isInput()) continue;
        PinValue value = defaultPinValue(pin);
        for (const auto& [index, set] : request.initial)
            if (index == pin.index) value = set;
        if (request.signals.count(pin.index) != 0) {
            out << "  " << pin.name << " = a recorded signal\n";
            continue;
        }
        if (!pin.isStream()) {
            out << "  " << pin.name << " = " << value.shown << "\n";
            continue;
        }
        out << "  " << pin.name << " = " << streamValueText(value);
        const auto fromText = streamDefault(pin);
        if (given.count(pin.index) == 0 && pin.defaultText && fromText) {
            // The default text is read in volts; say so when that makes a
            // different number than the text shows (BPM "120" is 12.0).
            std::istringstream number(*pin.defaultText);
            double typed = 0.0;
            number >> typed;
            if (static_cast<double>(*fromText) != typed)
                out << ", its default text \"" << *pin.defaultText << "\" read as volts; --pin " << pin.name << "="
                    << *pin.defaultText << " gives " << *pin.defaultText << " itself";
        }
        out << "\n";
    }
}

int printRenderWarnings(std::ostream& out, const std::vector<PinInfo>& pins, const RenderRequest& request,
                        const RenderResult& result, const std::vector<SampleAudit::Channel>& audit, int sampleRate) {
    int warnings = 0;
    for (const OutOfRange& found : result.outOfRange) {
        ++warnings;
        const PinInfo& pin = pins.at(static_cast<std::size_t>(found.pin));
        const DocumentedRange& range = request.documentedRanges.at(found.pin);
        out << "modhost: warning: input \"" << pin.name << "\": " << found.count << " sample(s) ";
        if (range.highest) out << "above " << plain(*range.highest) << " (" << volts(*range.highest) << ")";
        if (range.highest && range.lowest) out << " or ";
        if (range.lowest) out << "at or below " << plain(*range.lowest) << " (" << volts(*range.lowest) << ")";
        out << ", outside what the module documents, the first at " << timeText(found.firstTime, sampleRate) << ": "
            << plain(found.first) << " (" << volts(found.first) << "); " << range.effect << "\n";
    }
    for (std::size_t c = 0; c < audit.size() && c < result.channelNames.size(); ++c) {
        const SampleAudit::Channel& channel = audit[c];
        if (channel.nonFinite == 0) continue;
        ++warnings;
        out << "modhost: warning: output \"" << result.channelNames[c] << "\": " << channel.nonFinite
            << " sample(s) not finite (NaN or infinite), the first at " << timeText(channel.first, sampleRate) << ": "
            << plain(channel.firstValue) << "\n";
    }
    for (std::size_t c = 0; c < audit.size() && c < result.channelNames.size(); ++c) {
        const SampleAudit::Channel& channel = audit[c];
        if (!(channel.peak > 1.0f)) continue;
        ++warnings;
        // The gain that brings it within, rounded away from full scale.
        const double over = std::ceil(20.0 * std::log10(static_cast<double>(channel.peak)) * 10.0) / 10.0;
        out << "modhost: warning: output \"" << result.channelNames[c] << "\": peaks at " << peakText(channel.peak)
            << " at " << timeText(channel.peakAt, sampleRate)
            << ", above full scale (1.0, 0 dBFS): a player clips it; --gain " << plain(-over)
            << " or --normalize keeps it within\n";
    }
    for (const InputRewrite& rewrite : result.inputRewrites) {
        ++warnings;
        const PinInfo& pin = pins.at(static_cast<std::size_t>(rewrite.pin));
        out << "modhost: warning: input \"" << pin.name << "\": the plug-in replaced " << rewrite.count
            << " of the values given to it, the first at " << timeText(rewrite.firstTime, sampleRate) << ": "
            << plain(rewrite.given) << " (" << volts(rewrite.given) << ") is outside what it takes and was rendered as "
            << plain(rewrite.rendered) << " (" << volts(rewrite.rendered) << ")\n";
    }
    return warnings;
}
