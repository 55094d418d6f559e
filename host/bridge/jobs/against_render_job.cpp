#include "jobs.h"
#include "engine/against/against_renders.h"

void againstRenderJob(const BridgeRequest& request, BridgeReply& reply) {
    renderAgainstScenarios(request.dll, [&reply](const std::string& text) { reply.write(text); });
}
