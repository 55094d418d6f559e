#include "fixed_callbacks.h"

#include "legacy_records.h"
#include "records.h"

namespace {

struct Slot {
    const void* block;
    FixedCallbacks* host;
};

Slot slots[FixedCallbacks::kMaxInstances];
// One past the highest slot ever used: the scan of a request stops there.
int used = 0;
FixedCallbacks* creating = nullptr;
unsigned long stray = 0;

}  // namespace

FixedCallbacks::~FixedCallbacks() { detachBlock(); }

unsigned long FixedCallbacks::strayRequests() { return stray; }

FixedCallbacks::CreationScope::CreationScope(FixedCallbacks& host) : previous_(creating) { creating = &host; }

FixedCallbacks::CreationScope::~CreationScope() { creating = previous_; }

void FixedCallbacks::attachBlock(const void* block) {
    detachBlock();
    for (int i = 0; i < FixedCallbacks::kMaxInstances; ++i) {
        if (slots[i].host != nullptr) continue;
        slots[i] = Slot{block, this};
        block_ = block;
        if (used < i + 1) used = i + 1;
        return;
    }
    // More live fixed hosts than slots: this one's requests count as stray.
}

void FixedCallbacks::detachBlock() {
    if (block_ == nullptr) return;
    for (int i = 0; i < used; ++i)
        if (slots[i].host == this) slots[i] = Slot{nullptr, nullptr};
    block_ = nullptr;
}

intptr_t FixedCallbacks::receive(const void* block, int32_t opcode, int32_t index) noexcept {
    for (int i = 0; i < used; ++i)
        if (slots[i].host != nullptr && slots[i].block == block) return slots[i].host->answer(block, opcode, index);
    if (creating != nullptr) return creating->answer(block, opcode, index);
    ++stray;
    return 0;
}

intptr_t FixedCallbacks::answer(const void* block, int32_t opcode, int32_t index) noexcept {
    requests_.add(opcode);
    const intptr_t fromTable = tableAnswer(opcode, index);
    if (answers_.rule.decide == nullptr) return fromTable;
    return answers_.rule.decide(answers_.rule.context, block, opcode, index, fromTable);
}

intptr_t FixedCallbacks::tableAnswer(int32_t opcode, int32_t index) const noexcept {
    static_assert(int32_t{GetSampleClock} == int32_t{legacy::GetSampleClock} &&
                      int32_t{GetPinCount} == int32_t{legacy::GetPinCount},
                  "both generations share these request numbers");
    switch (opcode) {
    case GetSampleClock: return static_cast<intptr_t>(answers_.sampleClock);
    case GetPinCount: return answers_.pinCount;
    case GetPinBuffer:
        if (!servesPinBuffers_ || index < 0 || index >= FixedAnswers::kMaxPins) return 0;
        return reinterpret_cast<intptr_t>(answers_.pinBuffers[index]);
    default: return 0;
    }
}
