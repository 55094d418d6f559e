// FixedCallbacks: the callback policy of an instance host (instance_host.h)
// that is safe on a plug-in's audio path: it never allocates, logs, locks or
// throws. Answers come from a fixed table; requests are counted by number in
// a fixed array. For the allocation and heap checks of the validator, the
// allocation tests and anything else that must see the plug-in's own heap
// work only.
//
// The policy finds the host of a request in a fixed process-wide table of
// live blocks (kMaxInstances of them), written only outside the plug-in's
// calls; one thread drives all fixed hosts. A request naming no known block
// while no instance is being created answers 0 and is counted as stray.
#pragma once

#include <cstdint>

// A rule the owner of a fixed host may add to every request: it sees the
// request (after it is counted) with the answer the table gives, and
// returns the answer to send. A harness uses it to judge which requests
// are allowed when, or to answer from its own state. It runs inside the
// plug-in's calls, so it must itself allocate, lock and throw nothing.
struct FixedRequestRule {
    using Decide = intptr_t (*)(void* context, const void* block, int32_t opcode, int32_t index,
                                intptr_t tableAnswer) noexcept;
    Decide decide = nullptr;
    void* context = nullptr;
};

struct FixedAnswers {
    uint32_t sampleClock = 0;  // GetSampleClock
    intptr_t pinCount = 0;     // GetPinCount (pointer-sized, as the callback answers)
    static constexpr int kMaxPins = 64;
    float* pinBuffers[kMaxPins] = {};  // GetPinBuffer (newer generation), by pin index
    FixedRequestRule rule{};           // none: the table's answer is sent
};

// The requests of one instance, counted by request number.
class FixedRequests {
public:
    static constexpr int kCounted = 32;
    void add(int32_t opcode) {
        if (opcode >= 0 && opcode < kCounted)
            ++byNumber_[opcode];
        else
            ++other_;
    }
    void clear() { *this = FixedRequests{}; }
    unsigned long count(int32_t opcode) const { return opcode >= 0 && opcode < kCounted ? byNumber_[opcode] : 0; }
    unsigned long other() const { return other_; }
    unsigned long total() const {
        unsigned long sum = other_;
        for (const unsigned long n : byNumber_) sum += n;
        return sum;
    }
    // True when every request was one of `allowed` (numbers below kCounted).
    template <typename... Numbers>
    bool onlyFrom(Numbers... allowed) const {
        unsigned long permitted = 0;
        ((permitted += count(static_cast<int32_t>(allowed))), ...);
        return permitted == total();
    }

private:
    unsigned long byNumber_[kCounted] = {};
    unsigned long other_ = 0;
};

class FixedCallbacks {
public:
    using Answers = FixedAnswers;
    static constexpr int kMaxInstances = 16;

    FixedCallbacks(const FixedCallbacks&) = delete;
    FixedCallbacks& operator=(const FixedCallbacks&) = delete;

    FixedAnswers& answers() { return answers_; }
    const FixedAnswers& answers() const { return answers_; }
    const FixedRequests& requests() const { return requests_; }
    void clearRequests() { requests_.clear(); }
    uint32_t currentClock() const { return answers_.sampleClock; }

    // Requests that named a block of no fixed host, process-wide.
    static unsigned long strayRequests();

protected:
    FixedCallbacks(FixedAnswers answers, bool servesPinBuffers)
        : answers_(answers), servesPinBuffers_(servesPinBuffers) {}
    ~FixedCallbacks();

    // The callback handed to the plug-in, of the generation's type.
    template <class Block>
    static intptr_t trampoline(Block* block, int32_t opcode, int32_t index, int32_t, void*, int32_t) noexcept {
        return receive(block, opcode, index);
    }

    class CreationScope {
    public:
        explicit CreationScope(FixedCallbacks& host);
        ~CreationScope();
        CreationScope(const CreationScope&) = delete;
        CreationScope& operator=(const CreationScope&) = delete;

    private:
        FixedCallbacks* previous_;
    };

    void attachBlock(const void* block);
    void detachBlock();
    void afterCall() {}

private:
    static intptr_t receive(const void* block, int32_t opcode, int32_t index) noexcept;
    intptr_t answer(const void* block, int32_t opcode, int32_t index) noexcept;
    intptr_t tableAnswer(int32_t opcode, int32_t index) const noexcept;

    FixedAnswers answers_;
    FixedRequests requests_;
    bool servesPinBuffers_;
    const void* block_ = nullptr;
};
