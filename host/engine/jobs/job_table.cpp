#include "engine/jobs/job.h"
#include "engine/jobs/jobs.h"

namespace {

constexpr Job kJobs[] = {
    {"describe", &describeJob},
    {"render", &renderJob},
    {"bench", &benchJob},
    {"fuzz-worker", &fuzzWorkerJob},
    {"fuzz-trial", &fuzzTrialJob},
    {"probe", &probeJob},
    {"against-render", &againstRenderJob},
};

}  // namespace

const Job* findJob(std::string_view name) {
    for (const Job& job : kJobs)
        if (name == job.name) return &job;
    return nullptr;
}
