// Texts a job sends back name the plug-in as the user did: the Windows path
// the bridge loads it by ("Z:\home\me\tiny.dll") is the bridge's business.
#pragma once

#include <string>

#include "engine/jobs/job.h"

inline std::string withUserPath(const JobRequest& request, std::string text) {
    if (request.library.empty()) return text;
    for (std::size_t at = text.find(request.library); at != std::string::npos;
         at = text.find(request.library, at + request.path.size()))
        text.replace(at, request.library.size(), request.path);
    return text;
}
