#include "modhost/fuzz/target_probe.h"

namespace {

// Seconds the plug-in may take to describe itself.
constexpr double kDescribeSeconds = 30.0;

}  // namespace

JobSite fuzzSite(const std::string& path) { return jobSiteFor(path, UnknownFile::ToTheLoader); }

FuzzTarget probeFuzzTarget(const JobSite& where) {
    const PluginDescription description = describeIn(where, kDescribeSeconds);
    FuzzTarget target;
    target.kind = description.kind;
    for (const PinInfo& pin : description.pins) {
        PinInfo named;
        named.index = pin.index;
        named.name = pin.name;
        target.pins.push_back(named);
    }
    return target;
}
