#include <io.h>

#include <cerrno>

#include "bridge_job.h"
#include "jobs/jobs.h"

namespace {

constexpr BridgeJob kJobs[] = {
    {"describe", &describeJob},
    {"render", &renderJob},           // jobs/render_job.cpp
    {"bench", &benchJob},             // jobs/bench_job.cpp
    {"fuzz-worker", &fuzzWorkerJob},  // jobs/fuzz_worker_job.cpp
    {"fuzz-trial", &fuzzTrialJob},    // jobs/fuzz_worker_job.cpp
    {"probe", &probeJob},
    {"check", &checkJob},
    {"against-render", &againstRenderJob},  // jobs/against_render_job.cpp
};

}  // namespace

const BridgeJob* findBridgeJob(std::string_view name) {
    for (const BridgeJob& job : kJobs)
        if (name == job.name) return &job;
    return nullptr;
}

void BridgeReply::write(const void* data, std::size_t size) {
    const char* bytes = static_cast<const char*>(data);
    while (size > 0) {
        // _write takes an unsigned count; large replies go in pieces.
        const unsigned piece = size > (1u << 30) ? (1u << 30) : static_cast<unsigned>(size);
        const int n = _write(fd(), bytes, piece);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;  // modhost went away: nobody to reply to
        bytes += n;
        size -= static_cast<std::size_t>(n);
    }
}
