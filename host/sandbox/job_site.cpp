#include "sandbox/job_site.h"

#include "sandbox/check_job.h"

#include "engine/describe/plugin_description_json.h"
#include "engine/exit_code.h"
#include "engine/jobs/job.h"
#include "load_error.h"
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
        if (bridgeLimits.total > 0.0) bridgeLimits.total += kBridgeStartAllowance;
        return runInBridge(*where.bridge, job, arguments, bridgeLimits, output);
    }
    // The forked child's own check (check_job.h), every other job the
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

PluginDescription describeIn(const JobSite& where, double timeLimit) {
    ChildLimits limits;
    limits.perCall = timeLimit;
    limits.total = timeLimit;
    ChildEnd end = runJob(where, "describe", nlohmann::json::object(), limits);
    // Status 0 and no reply: the plug-in ended the process itself.
    if (end.how == ChildEnd::How::Reported && end.reply.empty()) end.how = ChildEnd::How::Exited;
    const std::string during = end.call.empty() ? "" : " in " + end.call;
    switch (end.how) {
    case ChildEnd::How::Reported: break;
    case ChildEnd::How::Signalled:
        throw CommandError(ExitCode::PluginFailed, "the plug-in crashed: " + crashText(end) + during);
    case ChildEnd::How::TimedOut:
    case ChildEnd::How::CallTimedOut:
        throw CommandError(ExitCode::PluginFailed, "the plug-in did not return within " + shownSeconds(timeLimit) +
                                                       " s (--timeout)" + during + "; stopped it");
    case ChildEnd::How::Exited:
        throw CommandError(ExitCode::PluginFailed, std::string("the plug-in ended the ") +
                                                       (where.inBridge() ? "bridge process" : "process") +
                                                       " itself (exit status " + std::to_string(end.exitStatus) +
                                                       ")" + during + (end.reply.empty() ? "" : ": " + end.reply));
    case ChildEnd::How::NotStarted: throw CommandError(ExitCode::Internal, "internal error: " + end.problem);
    }
    const auto reply = nlohmann::json::parse(end.reply, nullptr, false);
    if (!reply.is_object())
        throw CommandError(ExitCode::Internal, "internal error: an unreadable reply from the plug-in's process");
    if (reply.contains("loadError")) throw LoadError(where.path, reply["loadError"].get<std::string>());
    try {
        PluginDescription description = descriptionFromJson(reply.at("description"));
        description.path = where.path;
        return description;
    } catch (const nlohmann::json::exception& e) {
        throw CommandError(ExitCode::Internal,
                           std::string("internal error: a malformed description from the plug-in's process: ") +
                               e.what());
    }
}

PluginDescription describeLibrary(const std::string& path, double timeLimit) {
    const LibraryFormat format = libraryFormat(path);
    if (format == LibraryFormat::Elf) return describePlugin(path);
    return describeIn(JobSite{path, prepareBridge(path, format)}, timeLimit);
}
