// HostScript: how the stand-in host answers a plug-in's requests.
//
// The real host's answers are its own business; tests and the host program
// choose them here. The script may be changed between calls (for instance
// to move the sample clock on); the host reads it at every request.
#pragma once

#include <cstdint>
#include <functional>
#include <map>

#include "request_log.h"

struct HostScript {
    // Answer to GetSampleClock (3), both generations: unsigned 32-bit.
    uint32_t sampleClock = 0;
    // Answer to GetPinCount (14), both generations.
    int32_t pinCount = 0;
    // Answer to GetPinBuffer (7, newer generation only): the buffer address
    // for the pin in `index`. A pin not in the map goes to `answerOther`.
    std::map<int32_t, float*> pinBuffers;
    // Answer to every other request (SetPinStatus, RequestSleep,
    // ProcessFunctionChanged, ForwardPinValue, unknown numbers...). Without
    // a hook they answer 0. The request is already in the log when the hook
    // runs. An exception from the hook is not thrown through the plug-in:
    // the plug-in gets 0 and the host rethrows once the plug-in's call into
    // it has returned.
    std::function<intptr_t(const HostRequest&)> answerOther;
};
