#include "load_error.h"
#include "engine/describe/plugin_description.h"
#include "engine/describe/plugin_description_json.h"
#include "engine/jobs/jobs.h"

void describeJob(const JobRequest& request, JobReply& reply) {
    nlohmann::json out;
    try {
        PluginDescription description = describePlugin(request.library);
        description.path = request.path;
        out["description"] = describeAsJson(description);
    } catch (const LoadError& e) {
        // The reason without the Windows path it starts with: modhost puts
        // the user's own path in front of it.
        const std::string what = e.what();
        const std::string prefix = e.path() + ": ";
        out["loadError"] = what.rfind(prefix, 0) == 0 ? what.substr(prefix.size()) : what;
    }
    reply.write(out.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
}
