#include "engine/describe/plugin_description.h"

#include <cctype>

#include "engine/tracking/call_tracker.h"
#include "legacy_module_host.h"
#include "library_exports.h"
#include "engine/describe/list_text.h"
#include "module_host.h"
#include "shared_library.h"

namespace {

std::string text(const char* value) { return value == nullptr ? std::string() : std::string(value); }

}  // namespace

std::optional<std::size_t> PluginDescription::findPin(const std::string& pinName) const {
    for (std::size_t i = 0; i < pins.size(); ++i)
        if (pins[i].name == pinName) return i;
    for (std::size_t i = 0; i < pins.size(); ++i)
        if (sameIgnoringCase(pins[i].name, pinName)) return i;
    return std::nullopt;
}

PluginDescription describePlugin(const std::string& path) {
    PluginDescription description;
    description.path = path;
    description.exports = listExportedFunctions(path);
    const SharedLibrary library = [&] {
        TrackedScope call("loading the library (its start-up code)");
        return SharedLibrary::open(path);
    }();
    description.kind = detectPluginKind(library);
    // The calls into the plug-in, each marked for a crash report.
    if (description.kind == PluginKind::Module) {
        TrackedScope making("makeModule and getModuleProperties");
        ModuleHost host(library);
        description.interfaceVersion = host.properties().interfaceVersion;
        description.name = text(host.properties().name);
        description.identifier = text(host.properties().identifier);
        description.about = text(host.properties().about);
        TrackedScope describing("describing the pins");
        const auto& records = host.describePins();
        for (std::size_t i = 0; i < records.size(); ++i)
            description.pins.push_back(makePinInfo(static_cast<int32_t>(i), records[i]));
        TrackedScope closing("close");
        host.close();
    } else {
        TrackedScope making("main (creating the instance)");
        LegacyModuleHost host(library);
        if (const auto properties = host.describeModule()) {
            description.name = text(properties->name);
            description.identifier = text(properties->identifier);
            description.about = text(properties->about);
        }
        TrackedScope describing("describing the module and its pins");
        const auto& records = host.describePins();
        for (std::size_t i = 0; i < records.size(); ++i)
            description.pins.push_back(makePinInfo(static_cast<int32_t>(i), records[i]));
        TrackedScope closing("close");
        host.close();
    }
    TrackedScope unloading("unloading the library");
    return description;
}

const char* generationName(PluginKind kind) { return kind == PluginKind::Module ? "newer" : "older"; }
