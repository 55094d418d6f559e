#include "sandbox/job_site.h"

#include "sandbox/child_check_job.h"

#include "engine/describe/plugin_description_json.h"
#include "engine/exit_code.h"
#include "engine/jobs/job.h"
#include "load_error.h"
#include "sandbox/isolated_command.h"
#include "sandbox/library_file_check.h"

JobSite jobSiteFor(const std::string& path, UnknownFile unknown) {
    JobSite site;
    site.path = path;
    LibraryFormat format = LibraryFormat::Elf;
    try {
        format = libraryFormat(path);
    } catch (const LibraryRefused&) {
        if (unknown == UnknownFile::Refuse) throw;
    }
    if (format != LibraryFormat::Elf) site.bridge = prepareBridge(path, format);
    return site;
}

ChildEnd runJob(const JobSite& where, const std::string& job, const nlohmann::json& arguments,
                const ChildLimits& limits, const ChildOutput& output) {
    if (where.bridge) {
        ChildLimits bridgeLimits = limits;
        if (bridgeLimits.total > 0.0 && !bridgeLimits.totalHoldsStartUp) bridgeLimits.total += kBridgeStartAllowance;
        return runInBridge(*where.bridge, job, arguments, bridgeLimits, output);
    }
    // The forked child's own check (child_check_job.h), every other job the
    // engine's.
    static constexpr Job kCheck = {"check", &childCheckJob};
    const Job* found = job == kCheck.name ? &kCheck : findJob(job);
    if (found == nullptr) {
        ChildEnd end;
        end.problem = "no job called \"" + job + "\"";
        return end;
    }
    // The child has the arguments in its copy of this process's memory; the
    // library is loaded there by the job, as the bridge loads the DLL.
    return runStreamingInChild(
        [&](int fd) {
            const JobRequest request{where.path, where.path, limits.perCall, arguments};
            JobReply reply(fd);
            found->run(request, reply);
        },
        limits, output);
}

void throwUnlessReported(ChildEnd end, double callTimeout, bool replied) {
    if (end.how == ChildEnd::How::Reported && !replied) end.how = ChildEnd::How::Exited;
    if (end.how == ChildEnd::How::Reported) return;
    if (end.how == ChildEnd::How::Exited && end.exitStatus == kWorkThrew)
        throw CommandError(ExitCode::Internal, "internal error: " + end.reply);
    const CommandReply failure = endFailure(end, callTimeout);
    throw CommandError(static_cast<ExitCode>(failure.code), failure.message);
}

std::string jobPathOf(const JobSite& where, const std::string& path) {
    return where.inBridge() ? windowsPathOf(path) : path;
}

PluginDescription describeIn(const JobSite& where, double timeLimit) {
    ChildLimits limits;
    limits.perCall = timeLimit;
    limits.total = timeLimit;
    const ChildEnd end = runJob(where, "describe", nlohmann::json::object(), limits);
    throwUnlessReported(end, timeLimit, !end.reply.empty());
    const auto reply = nlohmann::json::parse(end.reply, nullptr, false);
    if (!reply.is_object())
        throw CommandError(ExitCode::Internal, "internal error: an unreadable reply from the plug-in's process");
    if (reply.contains("loadError")) throw LoadError(where.path, reply["loadError"].get<std::string>());
    try {
        PluginDescription description = descriptionFromJson(reply.at("description"));
        description.path = where.path;
        return description;
    } catch (const nlohmann::json::exception& e) {
        throw CommandError(
            ExitCode::Internal,
            std::string("internal error: a malformed description from the plug-in's process: ") + e.what());
    }
}

PluginDescription describeLibrary(const std::string& path, double timeLimit) {
    const LibraryFormat format = libraryFormat(path);
    if (format == LibraryFormat::Elf) return describePlugin(path);
    return describeIn(JobSite{path, prepareBridge(path, format)}, timeLimit);
}
