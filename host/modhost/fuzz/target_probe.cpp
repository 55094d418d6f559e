#include "modhost/fuzz/target_probe.h"

#include <nlohmann/json.hpp>

#include "sandbox/job_site.h"
#include "sandbox/child_process.h"
#include "load_error.h"
#include "engine/instance/plugin_instance.h"
#include "shared_library.h"

LibraryFormat fuzzFormat(const std::string& path) {
    try {
        return libraryFormat(path);
    } catch (const LibraryRefused&) {
        return LibraryFormat::Elf;
    }
}

FuzzTarget probeFuzzTarget(const std::string& path) {
    if (const LibraryFormat format = fuzzFormat(path); format != LibraryFormat::Elf) {
        const PluginDescription description = describeIn(JobSite{path, prepareBridge(path, format)}, 30.0);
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
    const ChildEnd outcome = runStreamingInChild(
        [&](int fd) {
            nlohmann::json answer;
            try {
                const SharedLibrary library = SharedLibrary::open(path);
                const auto instance = PluginInstance::create(library);
                answer["kind"] = instance->kind() == PluginKind::Module ? "module" : "legacy";
                for (const PinInfo& pin : instance->pins()) answer["pins"].push_back(pin.name);
            } catch (const LoadError& e) {
                answer["error"] = e.what();
            }
            writeAllTo(fd, answer.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
        },
        ChildLimits{.total = 30.0});
    const auto answer = nlohmann::json::parse(outcome.reply, nullptr, false);
    if (outcome.how != ChildEnd::How::Reported || answer.is_discarded())
        throw LoadError(path, "loading it " + endProblem(outcome, 30.0));
    if (answer.contains("error")) {
        // The message already reads "<path>: <problem>".
        const std::string message = answer["error"].get<std::string>();
        const std::string prefix = path + ": ";
        throw LoadError(path, message.rfind(prefix, 0) == 0 ? message.substr(prefix.size()) : message);
    }
    FuzzTarget target;
    target.kind = answer["kind"] == "module" ? PluginKind::Module : PluginKind::LegacyModule;
    int32_t index = 0;
    for (const auto& name : answer.value("pins", nlohmann::json::array())) {
        PinInfo pin;
        pin.index = index++;
        pin.name = name.get<std::string>();
        target.pins.push_back(pin);
    }
    return target;
}
