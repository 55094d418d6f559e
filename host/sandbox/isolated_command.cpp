#include "sandbox/isolated_command.h"

#include <iostream>
#include <sstream>

#include "sandbox/child_process.h"
#include "engine/exit_code.h"
#include "sandbox/library_file_check.h"

namespace {

nlohmann::json toJson(const CommandReply& reply) {
    return {{"code", reply.code}, {"message", reply.message}, {"cause", reply.cause},
            {"hint", reply.hint}, {"out", reply.out},         {"data", reply.data}};
}

CommandReply failure(ExitCode code, const std::string& message, const std::string& cause = {},
                     const std::string& hint = {}) {
    CommandReply reply;
    reply.code = static_cast<int>(code);
    reply.message = message;
    reply.cause = cause;
    reply.hint = hint;
    return reply;
}

std::string inCall(const std::string& call) { return call.empty() ? "before its first call" : "in " + call; }

}  // namespace

CommandReply guardedReply(const std::function<CommandReply()>& work) {
    try {
        return work();
    } catch (const LibraryRefused& e) {
        return failure(ExitCode::LoadFailed, e.what(), e.cause(), e.hint());
    } catch (const LoadError& e) {
        return failure(ExitCode::LoadFailed, e.what(), "loader");
    } catch (const CommandError& e) {
        return failure(e.code(), e.what());
    } catch (const std::exception& e) {
        return failure(ExitCode::Internal, std::string("internal error: ") + e.what());
    }
}

CommandReply endFailure(const ChildEnd& end, double callTimeout) {
    switch (end.how) {
    case ChildEnd::How::NotStarted: return failure(ExitCode::Internal, "internal error: " + end.problem);
    case ChildEnd::How::Signalled:
        return failure(ExitCode::PluginFailed, "the plug-in crashed: " + crashText(end) + " " + inCall(end.call));
    case ChildEnd::How::TimedOut:
    case ChildEnd::How::CallTimedOut: {
        std::ostringstream limit;
        limit << callTimeout;
        return failure(ExitCode::PluginFailed, "the plug-in did not return within " + limit.str() + " s (--timeout) " +
                                                   inCall(end.call) + "; stopped it");
    }
    case ChildEnd::How::Exited:
        return failure(ExitCode::PluginFailed, "the plug-in ended the process itself (exit status " +
                                                   std::to_string(end.exitStatus) + ") " + inCall(end.call) +
                                                   ", so nothing was reported");
    case ChildEnd::How::Reported: break;
    }
    return failure(ExitCode::Internal, "internal error: a child that reported is no failure");
}

CommandReply runIsolatedCommand(const std::function<CommandReply()>& work, double callTimeout, bool wholeWork) {
    ChildLimits limits;
    limits.perCall = callTimeout;
    if (wholeWork) limits.total = callTimeout;
    const ChildEnd end = runInChild(
        [&work] { return toJson(guardedReply(work)).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace); },
        limits);
    if (end.how != ChildEnd::How::Reported) return endFailure(end, callTimeout);
    const auto parsed = nlohmann::json::parse(end.reply, nullptr, false);
    if (parsed.is_discarded() || !parsed.is_object())
        return failure(ExitCode::Internal, "internal error: an unreadable reply from the plug-in's process");
    CommandReply reply;
    reply.code = parsed.value("code", static_cast<int>(ExitCode::Internal));
    reply.message = parsed.value("message", "");
    reply.cause = parsed.value("cause", "");
    reply.hint = parsed.value("hint", "");
    reply.out = parsed.value("out", "");
    if (parsed.contains("data")) reply.data = parsed["data"];
    return reply;
}

int printFailure(const CommandReply& reply) {
    if (!reply.message.empty()) std::cerr << "modhost: " << reply.message << "\n";
    if (!reply.hint.empty()) std::cerr << "modhost: " << reply.hint << "\n";
    return reply.code;
}
