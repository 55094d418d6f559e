// Requests as comparable tuples, so that a whole sequence can be compared
// at once and a mismatch prints every request.
#pragma once

#include <cstdint>
#include <tuple>
#include <vector>

#include "request_log.h"

// (request number, index, value, pointer, fourth)
using Call = std::tuple<int32_t, int32_t, int32_t, intptr_t, int32_t>;

inline Call call(int32_t opcode, int32_t index = 0, int32_t value = 0, intptr_t pointer = 0, int32_t fourth = 0) {
    return Call{opcode, index, value, pointer, fourth};
}

inline std::vector<Call> callsOf(const RequestLog& log) {
    std::vector<Call> calls;
    for (const HostRequest& r : log) calls.push_back(call(r.opcode, r.index, r.value, r.pointer, r.fourth));
    return calls;
}
