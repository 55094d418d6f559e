#include "request_answers.h"

#include <array>

namespace {

struct Entry {
    std::atomic<const void*> block{nullptr};
    std::atomic<RequestAnswers*> answers{nullptr};
};

std::array<Entry, answer_table::kCapacity> entries;
// One past the highest slot ever used: the scan stops there.
std::atomic<std::size_t> used{0};

thread_local RequestAnswers* creating = nullptr;

RequestAnswers* answersFor(const void* block) noexcept {
    const std::size_t end = used.load(std::memory_order_acquire);
    for (std::size_t i = 0; i < end; ++i)
        if (entries[i].block.load(std::memory_order_acquire) == block)
            return entries[i].answers.load(std::memory_order_relaxed);
    return creating;
}

}  // namespace

bool answer_table::enter(const void* block, RequestAnswers* answers) {
    for (std::size_t i = 0; i < kCapacity; ++i) {
        if (entries[i].block.load(std::memory_order_relaxed) != nullptr) continue;
        entries[i].answers.store(answers, std::memory_order_relaxed);
        entries[i].block.store(block, std::memory_order_release);
        if (used.load(std::memory_order_relaxed) < i + 1) used.store(i + 1, std::memory_order_release);
        return true;
    }
    return false;
}

void answer_table::leave(const void* block) {
    const std::size_t end = used.load(std::memory_order_relaxed);
    for (std::size_t i = 0; i < end; ++i)
        if (entries[i].block.load(std::memory_order_relaxed) == block)
            entries[i].block.store(nullptr, std::memory_order_release);
}

CreatingInstance::CreatingInstance(RequestAnswers& answers) : previous_(creating) { creating = &answers; }

CreatingInstance::~CreatingInstance() { creating = previous_; }

intptr_t answerModuleRequest(HostBlock* block, int32_t opcode, int32_t index, int32_t, void*, int32_t) noexcept {
    RequestAnswers* answers = answersFor(block);
    if (answers == nullptr) return 0;
    switch (opcode) {
    case GetSampleClock: return static_cast<intptr_t>(answers->sampleClock);
    case GetPinCount: return answers->pinCount;
    case GetPinBuffer:
        if (index < 0 || static_cast<std::size_t>(index) >= answers->pinBuffers.size()) return 0;
        return reinterpret_cast<intptr_t>(answers->pinBuffers[static_cast<std::size_t>(index)]);
    case RequestSleep: answers->sleepRequests.fetch_add(1, std::memory_order_relaxed); return 0;
    case SetPinStatus: answers->statusReports.fetch_add(1, std::memory_order_relaxed); return 0;
    // The process entry is read from the block before every call anyway.
    case ProcessFunctionChanged: return 0;
    default: answers->unknownRequests.fetch_add(1, std::memory_order_relaxed); return 0;
    }
}

intptr_t answerLegacyRequest(LegacyHostBlock* block, int32_t opcode, int32_t, int32_t, void*, int32_t) noexcept {
    RequestAnswers* answers = answersFor(block);
    if (answers == nullptr) return 0;
    switch (opcode) {
    case legacy::GetSampleClock: return static_cast<intptr_t>(answers->sampleClock);
    case legacy::GetPinCount: return answers->pinCount;
    case legacy::RequestSleep: answers->sleepRequests.fetch_add(1, std::memory_order_relaxed); return 0;
    case legacy::SetPinStatus: answers->statusReports.fetch_add(1, std::memory_order_relaxed); return 0;
    // A forwarded value is for the next module in a patch; play has none.
    case legacy::ForwardPinValue: return 0;
    default: answers->unknownRequests.fetch_add(1, std::memory_order_relaxed); return 0;
    }
}
