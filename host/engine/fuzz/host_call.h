// HostCall: one step of a fuzzing case, a call a host may make into a
// plug-in instance, with every argument spelt out, so that a case can be
// shrunk, saved, printed and replayed without the seed it came from.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "engine/describe/pin_info.h"

enum class CallKind {
    SetSampleRate,     // real: the rate
    SetBlockSize,      // count: the size
    Preset,            // pin, value: a bound variable before open (newer generation)
    Open,              //
    PinChange,         // pin, status, value, offset: the change at clock + offset
    FillInputs,        // seed: every stream input gets a fresh signal
    Process,           // start, count
    Resume,            //
    GetPinProperties,  // pin: OpGetPinProperties on a cleared record
    DescribeModule,    // older generation: OpDescribeModule
    NoPendingEvents,   // older generation: OpNoPendingEvents
    Close,
};

struct HostCall {
    CallKind kind = CallKind::Open;
    int32_t pin = 0;
    int32_t value = 0;
    int32_t status = 0;
    int32_t start = 0;
    int32_t count = 0;
    uint32_t offset = 0;
    float real = 0.0f;
    uint64_t seed = 0;
};

// A whole case: the buffer size (the largest block it announces) and the
// calls in order, and where the buffers stand against their fence.
struct FuzzCase {
    uint64_t seed = 0;
    int32_t bufferSize = 1;
    bool fenceAtStart = false;  // buffers flush against the page before them, else after
    std::vector<HostCall> calls;
};

// "Process start 0 count 256", "PinChange Wave status 1 value 3 at clock+17".
std::string describeCall(const HostCall& call, const std::vector<PinInfo>& pins);

nlohmann::json toJson(const FuzzCase& fuzzCase);
FuzzCase fuzzCaseFromJson(const nlohmann::json& json);
