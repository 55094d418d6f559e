// Loads the plug-in and tells its generation, as the validator's first
// step does in a child for a Linux plug-in (validate/validator.cpp): the
// library's start-up code runs here, where a crash costs only this job.
#include "engine/tracking/call_tracker.h"
#include "engine/jobs/jobs.h"
#include "load_error.h"
#include "plugin_kind.h"
#include "shared_library.h"
#include "engine/jobs/user_path.h"

void probeJob(const JobRequest& request, JobReply& reply) {
    nlohmann::json out;
    try {
        const SharedLibrary library = [&] {
            TrackedScope call("loading the library (its start-up code)");
            return SharedLibrary::open(request.library);
        }();
        out["kind"] = detectPluginKind(library) == PluginKind::Module ? "module" : "legacy";
    } catch (const LoadError& e) {
        out["loadError"] = withUserPath(request, e.what());
    }
    reply.write(out.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
}
