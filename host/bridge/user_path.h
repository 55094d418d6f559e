// Texts a job sends back name the plug-in as the user did: the Windows path
// the bridge loads it by ("Z:\home\me\tiny.dll") is the bridge's business.
#pragma once

#include <string>

#include "bridge_job.h"

inline std::string withUserPath(const BridgeRequest& request, std::string text) {
    if (request.dll.empty()) return text;
    for (std::size_t at = text.find(request.dll); at != std::string::npos;
         at = text.find(request.dll, at + request.path.size()))
        text.replace(at, request.dll.size(), request.path);
    return text;
}
