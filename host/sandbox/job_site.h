// Where a plug-in's code runs for modhost, decided in this one place: a
// Linux library in a forked child of modhost (child_process.h), a Windows
// DLL in the bridge program under Wine (wine_bridge.h). Either runs the
// same job (engine/jobs/job.h) and ends the same way (ChildEnd), so that a
// command asks for a job and never for the file's format.
//
// A crash, a hang or an exit of the plug-in ends the job's process, never
// modhost: ChildEnd says how, and names the call into the plug-in underway
// (engine/tracking/call_tracker.h), the same for both.
#pragma once

#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "engine/describe/plugin_description.h"
#include "sandbox/child_process.h"
#include "sandbox/wine_bridge.h"

struct JobSite {
    std::string path;                   // the plug-in, as the user named it
    std::optional<BridgeSetup> bridge;  // set for a Windows DLL: the bridge it runs in

    // For what a command shows about where the plug-in ran (the bridge
    // program info names, the note bench prints), never to choose the work.
    bool inBridge() const { return bridge.has_value(); }
};

// What jobSiteFor() does with a file that cannot be a plug-in: refuses it
// (LibraryRefused, libraryFormat's wording), or runs it in a forked child,
// where the loader names what is wrong with it as the job loads it.
enum class UnknownFile { Refuse, ToTheLoader };

// Reads the file's format (libraryFormat(), once) and, for a DLL, finds its
// bridge and makes the Wine prefix (prepareBridge()). Throws LibraryRefused
// for a file that cannot be a plug-in (as `unknown` says) or a bridge that
// cannot start.
JobSite jobSiteFor(const std::string& path, UnknownFile unknown = UnknownFile::Refuse);

// Runs `job` with `arguments` on the plug-in of `where`, in a process of
// its own, and waits for its end. `limits.perCall` bounds each call into
// the plug-in the job tracks; `limits.total` the whole job (for a bridge
// with room for Wine's start-up on top, which is no time of the plug-in's,
// unless `limits.totalHoldsStartUp`).
// With `output`, the reply goes there as it arrives instead of into
// ChildEnd::reply. A job that throws ends Exited with status kWorkThrew,
// its message last in the reply; a plug-in that ends the process with
// status 0 leaves a Reported end with whatever the job had written.
ChildEnd runJob(const JobSite& where, const std::string& job, const nlohmann::json& arguments,
                const ChildLimits& limits, const ChildOutput& output = {});

// The end of a job that did not report, thrown as the error a command ends
// with: a job that threw, CommandError(Internal) with its message; a crash,
// a time-out (`callTimeout`, --timeout) or an exit of the plug-in,
// endFailure()'s exit status 4 naming the call. `replied`: whether the job
// wrote its reply whole; a Reported end without it is a plug-in that ended
// the process with status 0. Returns when the job reported.
void throwUnlessReported(ChildEnd end, double callTimeout, bool replied);

// The path of a file of this machine as the job's process opens it (a
// Windows path in the bridge).
std::string jobPathOf(const JobSite& where, const std::string& path);

// Beyond a job's own total limit, for a bridge: Wine's start-up and the
// bridge loading the plug-in. Only a bridge that stops answering runs into
// it.
constexpr double kBridgeStartAllowance = 20.0;

// The plug-in's description, read by the job "describe" within `timeLimit`
// seconds (0: none), with `where.path` as the user named it. Throws
// LoadError as describePlugin() does, and CommandError(PluginFailed) for a
// crash or a hang while the plug-in describes itself, naming the call.
PluginDescription describeIn(const JobSite& where, double timeLimit);

// The description of any plug-in file: a Linux library read in this
// process (describePlugin), a DLL in its bridge (describeIn, within
// `timeLimit` seconds, 0: none). Throws LibraryRefused for a file that is
// no plug-in (libraryFormat).
PluginDescription describeLibrary(const std::string& path, double timeLimit);
