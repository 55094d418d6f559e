// modhost-bridge32.exe / modhost-bridge64.exe JOB FOLDER: the Windows side
// of modhost. Runs one job (bridge_job.h) on the plug-in named in FOLDER's
// request and ends; modhost starts one bridge per job under Wine (or,
// on Windows itself, directly), so that each job starts from a fresh
// process exactly as a forked child does on Linux.
#include <fcntl.h>
#include <io.h>

#include <cstdio>
#include <exception>
#include <fstream>
#include <sstream>
#include <string>

#include "bridge/bridge_protocol.h"
#include "bridge_job.h"
#include "crash_report.h"
#include "isolation/call_tracker.h"

namespace {

int cannotStart(const std::string& why) {
    std::fprintf(stderr, "modhost-bridge: %s\n", why.c_str());
    return kBridgeCannotStart;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) return cannotStart("usage: modhost-bridge JOB FOLDER (started by modhost, not by hand)");
    const BridgeJob* job = findBridgeJob(argv[1]);
    if (job == nullptr) return cannotStart(std::string("no job called \"") + argv[1] + "\"");
    const std::string folder = argv[2];

    std::ifstream in(folder + "\\" + kBridgeJobFile, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    const auto parsed = nlohmann::json::parse(text.str(), nullptr, false);
    if (!in || !parsed.is_object()) return cannotStart("no readable request in " + folder);
    BridgeRequest request;
    try {
        request.dll = parsed.at("dll").get<std::string>();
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

    BridgeReply reply;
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
