// One validation check on the plug-in, as modhost's forked child runs it on
// a Linux plug-in (sandbox/child_check_job.cpp), with the same reply.
#include <io.h>
#include <windows.h>

#include <optional>
#include <stdexcept>

#include "allocation_ledger.h"
#include "crash_report.h"
#include "guarded_buffer.h"
#include "engine/tracking/call_tracker.h"
#include "check_job.h"
#include "load_error.h"
#include "shared_library.h"
#include "engine/jobs/user_path.h"
#include "engine/checks/call_trace.h"
#include "engine/checks/check_reply.h"
#include "engine/checks/check_rig.h"
#include "engine/checks/checks.h"
#include "windows_text.h"

namespace {

// A fault in a fence page of a stream buffer is the plug-in reaching outside
// the buffers it was given: the check's reply says so (the sample, the
// buffer, the call) and the bridge ends as a child that replied. Seen first,
// before any handler of the plug-in's; every other exception goes on to the
// crash report.
LONG CALLBACK onFenceHit(EXCEPTION_POINTERS* pointers) {
    const EXCEPTION_RECORD* record = pointers->ExceptionRecord;
    if (record->ExceptionCode != EXCEPTION_ACCESS_VIOLATION || record->NumberParameters < 2)
        return EXCEPTION_CONTINUE_SEARCH;
    GuardedBuffer::FenceHit hit;
    if (!GuardedBuffer::fenceHit(reinterpret_cast<const void*>(record->ExceptionInformation[1]), hit))
        return EXCEPTION_CONTINUE_SEARCH;
    char reply[1024];
    const std::size_t length =
        fenceFaultReply(hit, record->ExceptionInformation[0] == 1, CheckRig::lastCall(), reply, sizeof reply);
    for (std::size_t done = 0; done < length;) {
        const int n = _write(1, reply + done, static_cast<unsigned>(length - done));
        if (n <= 0) break;
        done += static_cast<std::size_t>(n);
    }
    TerminateProcess(GetCurrentProcess(), 0);
    return EXCEPTION_CONTINUE_SEARCH;
}

// How many of the plug-in's imports the allocation ledger took over.
int watchedImports = 0;

// The plug-in, loaded before the check runs any of its code but its
// start-up code, with the allocation ledger watching its imports (the
// check's own load then finds it loaded). A plug-in that does not load is
// left to the check, which meets the same error itself.
std::optional<SharedLibrary> loadWatched(const JobRequest& request) {
    try {
        TrackedScope call("loading the library (its start-up code)");
        SharedLibrary library = SharedLibrary::open(request.library);
        watchedImports = allocationLedgerWatchModule(GetModuleHandleW(wideFromUtf8(request.library).c_str()));
        return library;
    } catch (const LoadError&) {
        return std::nullopt;
    }
}

}  // namespace

void checkJob(const JobRequest& request, JobReply& reply) {
    const std::string name = request.arguments.at("check").get<std::string>();
    const PluginKind kind =
        request.arguments.at("kind").get<std::string>() == "module" ? PluginKind::Module : PluginKind::LegacyModule;
    const uint64_t seed = request.arguments.at("seed").get<uint64_t>();
    const double timeLimit = request.arguments.value("timeLimit", 0.0);
    for (const CheckDefinition& check : checksFor(kind)) {
        if (check.name != name) continue;
        if (timeLimit > 0.0) startJobWatchdog(timeLimit);
        const std::optional<SharedLibrary> watched = loadWatched(request);
        if (request.arguments.value("trace", false)) startCallTrace(reply.fd());
        AddVectoredExceptionHandler(1, &onFenceHit);
        const std::string text = runCheckForReply(check, request.library, kind, seed);
        // The reply's texts may name the plug-in (a load error); by the
        // user's path, as for a Linux plug-in.
        std::optional<CheckOutcome> outcome = outcomeFromReply(text);
        if (!outcome) throw std::runtime_error("the check's reply is unreadable");
        for (std::string* words : {&outcome->expected, &outcome->seen, &outcome->detail})
            *words = withUserPath(request, *words);
        // A plug-in that takes no allocation function from an import the
        // ledger knows: the reason in its own terms.
        if (outcome->status == CheckStatus::Skipped && outcome->detail == "this build has no allocation ledger" &&
            watched && watchedImports == 0)
            outcome->detail =
                "the allocation ledger cannot see this DLL's heap: it imports none of the C runtime's "
                "allocation functions (malloc, calloc, realloc, free, _aligned_*) nor HeapAlloc, "
                "HeapReAlloc or HeapFree";
        reply.write(checkReply(*outcome));
        return;
    }
    throw std::runtime_error("no check called \"" + name + "\" for this generation");
}
