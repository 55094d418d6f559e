// FixedCallbacks: the callback policy of an instance host (instance_host.h)
// that is safe on a plug-in's audio path: it never allocates, logs, locks or
// throws. Answers come from a fixed table; requests are counted by number in
// a fixed array. For the allocation and heap checks of the validator, the
// allocation tests and anything else that must see the plug-in's own heap
// work only.
//
// The policy finds the host of a request in a fixed process-wide table of
// live blocks (kMaxInstances of them), written only outside the plug-in's
// calls; one thread at a time drives the fixed hosts (a control thread
// while setting up, then an audio thread). A request naming no known block
// while no instance is being created answers 0 and is counted as stray.
// The request counts are atomic, so that another thread may read them
// while the plug-in runs (a player's status line).
#pragma once

#include <atomic>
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
    uint32_t sampleClock = 0;              // GetSampleClock
    intptr_t pinCount = 0;                 // GetPinCount (pointer-sized, as the callback answers)
    static constexpr int kMaxPins = 1024;  // as many as a host describes
    float* pinBuffers[kMaxPins] = {};      // GetPinBuffer (newer generation), by pin index
    FixedRequestRule rule{};               // none: the table's answer is sent
};

// The requests of one instance, counted by request number. Counts are
// relaxed atomics: written by the thread in the plug-in's call, readable
// from any other.
class FixedRequests {
public:
    static constexpr int kCounted = 32;
    void add(int32_t opcode) noexcept {
        std::atomic<unsigned long>& counter = opcode >= 0 && opcode < kCounted ? byNumber_[opcode] : other_;
        counter.store(counter.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
    }
    void clear() noexcept {
        for (std::atomic<unsigned long>& n : byNumber_) n.store(0, std::memory_order_relaxed);
        other_.store(0, std::memory_order_relaxed);
    }
    unsigned long count(int32_t opcode) const noexcept {
        return opcode >= 0 && opcode < kCounted ? byNumber_[opcode].load(std::memory_order_relaxed) : 0;
    }
    unsigned long other() const noexcept { return other_.load(std::memory_order_relaxed); }
    unsigned long total() const noexcept { return notFrom(); }
    // The requests that were none of `allowed` (numbers below kCounted),
    // each count read once.
    template <typename... Numbers>
    unsigned long notFrom(Numbers... allowed) const noexcept {
        unsigned long sum = other();
        for (int32_t number = 0; number < kCounted; ++number)
            if (((number != static_cast<int32_t>(allowed)) && ...)) sum += count(number);
        return sum;
    }
    // True when every request was one of `allowed`.
    template <typename... Numbers>
    bool onlyFrom(Numbers... allowed) const noexcept {
        return notFrom(allowed...) == 0;
    }

private:
    std::atomic<unsigned long> byNumber_[kCounted] = {};
    std::atomic<unsigned long> other_{0};
};

class FixedCallbacks {
public:
    using Answers = FixedAnswers;
    static constexpr int kMaxInstances = 1024;

    FixedCallbacks(const FixedCallbacks&) = delete;
    FixedCallbacks& operator=(const FixedCallbacks&) = delete;

    FixedAnswers& answers() { return answers_; }
    const FixedAnswers& answers() const { return answers_; }
    const FixedRequests& requests() const { return requests_; }
    void clearRequests() { requests_.clear(); }
    uint32_t currentClock() const { return answers_.sampleClock; }
    // ---- The answers an instance (instance.h) keeps, by name ----
    void setSampleClock(uint32_t clock) noexcept { answers_.sampleClock = clock; }
    void setPinCount(int32_t count) noexcept { answers_.pinCount = count; }
    // The answer to GetPinBuffer for `pin`; false, keeping nothing, for a
    // pin past the table.
    bool servePinBuffer(int32_t pin, float* buffer) noexcept {
        if (pin < 0 || pin >= FixedAnswers::kMaxPins) return false;
        answers_.pinBuffers[pin] = buffer;
        return true;
    }
    // False when the table of live blocks was full as this host's block
    // came: its requests then count as stray.
    bool attached() const { return block_ != nullptr; }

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
