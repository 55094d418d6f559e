// RequestAnswers: how `modhost play` answers a plug-in's requests while it
// runs on the audio thread.
//
// The host library's recording callback logs every request into a growing
// vector and finds the instance's host under a mutex: right for tests and
// the validator, wrong on an audio thread, which must never allocate, lock
// or wait. Here every answer comes from fixed memory that is laid out
// before the audio thread starts: the sample clock, the pin count, one
// buffer address per pin. What the host only needs to know about (sleep
// requests, status reports, request numbers it does not serve) is counted
// in atomics that the control thread reads and reports.
//
// Finding the answers for a block: the plug-in passes only its block
// address, so each instance's address is entered in a fixed table before
// the audio thread runs and looked up by a scan of atomics. A request made
// while an instance is being created (before its address is known) goes to
// the answers of the instance being created on this thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <vector>

#include "legacy_records.h"
#include "records.h"

struct RequestAnswers {
    // Written by whichever thread calls into the plug-in, before the call.
    uint32_t sampleClock = 0;
    int32_t pinCount = 0;
    // GetPinBuffer (newer generation), by pin index; sized before open and
    // never resized while the plug-in runs.
    std::vector<float*> pinBuffers;

    std::atomic<uint64_t> sleepRequests{0};
    std::atomic<uint64_t> statusReports{0};    // SetPinStatus of an output
    std::atomic<uint64_t> unknownRequests{0};  // a request number we do not serve
};

// The table of live blocks. enter/leave run on the control thread only,
// never while the audio thread may look an address up for that block.
namespace answer_table {
constexpr std::size_t kCapacity = 1024;
// False when the table is full.
bool enter(const void* block, RequestAnswers* answers);
void leave(const void* block);
}  // namespace answer_table

// While alive, requests from this thread that name no entered block go to
// `answers` (the instance is being created).
class CreatingInstance {
public:
    explicit CreatingInstance(RequestAnswers& answers);
    ~CreatingInstance();
    CreatingInstance(const CreatingInstance&) = delete;
    CreatingInstance& operator=(const CreatingInstance&) = delete;

private:
    RequestAnswers* previous_;
};

// The callbacks handed to makeModule and main. Allocation-free, lock-free,
// never throw; a block of no instance gets 0.
intptr_t answerModuleRequest(HostBlock* block, int32_t opcode, int32_t index, int32_t value, void* pointer,
                             int32_t fourth) noexcept;
intptr_t answerLegacyRequest(LegacyHostBlock* block, int32_t opcode, int32_t index, int32_t value, void* pointer,
                             int32_t fourth) noexcept;
