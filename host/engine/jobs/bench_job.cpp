#include "engine/bench/bench_wire.h"
#include "engine/exit_code.h"
#include "engine/tracking/call_tracker.h"
#include "engine/jobs/jobs.h"
#include "load_error.h"
#include "shared_library.h"

void benchJob(const JobRequest& request, JobReply& reply) {
    nlohmann::json out;
    try {
        const BenchConfiguration configuration = benchConfigurationFromJson(request.arguments.at("configuration"));
        const BenchOptions options = benchOptionsFromJson(request.arguments.at("options"));
        const SharedLibrary library = [&] {
            TrackedScope call("loading the library (its start-up code)");
            return SharedLibrary::open(request.library);
        }();
        out["figures"] = benchFiguresAsJson(measureConfiguration(library, configuration, options));
    } catch (const CommandError& e) {
        out["error"] = {{"code", static_cast<int>(e.code())}, {"message", e.what()}};
    } catch (const LoadError& e) {
        out["error"] = {{"code", static_cast<int>(ExitCode::LoadFailed)}, {"message", e.what()}};
    }
    reply.write(out.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
}
