#include "engine/jobs/jobs.h"
#include "engine/against/against_renders.h"

void againstRenderJob(const JobRequest& request, JobReply& reply) {
    renderAgainstScenarios(request.library, [&reply](const std::string& text) { reply.write(text); });
}
