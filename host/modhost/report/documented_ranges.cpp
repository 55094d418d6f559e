#include "modhost/report/documented_ranges.h"

#include <bit>

namespace {

struct KnownRange {
    const char* identifier;
    const char* pin;
    DocumentedRange range;
};

// From the modules' own pin documentation (docs/modules/).
const KnownRange kKnown[] = {
    {"Kestrin Vorstel SE",
     "Pitch",
     {std::bit_cast<float>(0x3F733333u), std::nullopt, "the oscillator plays them as 0.95 (9.5 V), its highest pitch"}},
    {"Tessaly Quaverly Time", "BPM", {std::nullopt, 0.0f, "the module gives a delay time of 0 for them"}},
};

}  // namespace

std::map<int32_t, DocumentedRange> documentedRanges(const PluginDescription& description) {
    std::map<int32_t, DocumentedRange> ranges;
    for (const KnownRange& known : kKnown) {
        if (description.identifier != known.identifier) continue;
        for (const PinInfo& pin : description.pins)
            if (pin.name == known.pin && pin.isInput() && pin.isStream()) ranges[pin.index] = known.range;
    }
    return ranges;
}
