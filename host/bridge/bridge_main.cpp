// modhost-bridge32.exe / modhost-bridge64.exe JOB FOLDER: the Windows side
// of modhost. Runs one job (engine/jobs/job.h: the jobs every target runs,
// and the bridge's own "check") on the plug-in named in FOLDER's
// request and ends; modhost starts one bridge per job under Wine (or,
// on Windows itself, directly), so that each job starts from a fresh
// process exactly as a forked child does on Linux.
//
// Every path it is given is UTF-8 text, read through the wide Windows API
// (wmain, windows_text.h), so that a folder or a DLL of any name works; the
// narrow API would see only what the ANSI code page can spell.
#include <fcntl.h>
#include <io.h>

#include <cstdio>
#include <exception>
#include <fstream>
#include <sstream>
#include <string>

#include "engine/jobs/bridge_protocol.h"
#include "check_job.h"
#include "engine/jobs/job.h"
#include "crash_report.h"
#include "engine/tracking/call_tracker.h"
#include "utf8_path.h"
#include "windows_text.h"

namespace {

// The jobs of this program: every job of the engine's table, and the check
// with its Windows fault handling.
constexpr Job kCheck = {"check", &checkJob};

const Job* findBridgeJob(const std::string& name) { return name == kCheck.name ? &kCheck : findJob(name); }

int cannotStart(const std::string& why) {
    std::fprintf(stderr, "modhost-bridge: %s\n", why.c_str());
    return kBridgeCannotStart;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    if (argc != 3) return cannotStart("usage: modhost-bridge JOB FOLDER (started by modhost, not by hand)");
    const std::string name = utf8FromWide(argv[1]);
    const Job* job = findBridgeJob(name);
    if (job == nullptr) return cannotStart("no job called \"" + name + "\"");
    const std::string folder = utf8FromWide(argv[2]);

    std::ifstream in(pathFromUtf8(folder + "\\" + kBridgeJobFile), std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    const auto parsed = nlohmann::json::parse(text.str(), nullptr, false);
    if (!in || !parsed.is_object()) return cannotStart("no readable request in " + folder);
    JobRequest request;
    try {
        request.library = parsed.at("dll").get<std::string>();
        request.path = parsed.at("path").get<std::string>();
        request.callTimeout = parsed.value("callTimeout", 0.0);
        request.arguments = parsed.value("arguments", nlohmann::json::object());
    } catch (const nlohmann::json::exception& e) {
        return cannotStart(std::string("a malformed request: ") + e.what());
    }

    // Binary: a reply holds raw samples, and a text-mode stream would turn
    // every byte 10 into 13 10.
    _setmode(_fileno(stdout), _O_BINARY);
    startCrashReports(folder);
    CallTracker::prepare();
    if (request.callTimeout > 0.0) startCallWatchdog(request.callTimeout);

    JobReply reply(1);  // standard output
    try {
        job->run(request, reply);
    } catch (const std::exception& e) {
        reply.write(e.what());
        return kBridgeWorkThrew;
    } catch (...) {
        reply.write("an unknown exception");
        return kBridgeWorkThrew;
    }
    return 0;
}
