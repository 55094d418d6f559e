// ChangeQueue: hands pin changes from the control thread (command line,
// standard input) to the audio thread without a lock or an allocation.
//
// One producer, one consumer, a fixed number of slots allocated up front.
// Each side owns one index and only reads the other's: the producer
// publishes a slot with a release store of `tail_`, the consumer takes it
// after an acquire load, and hands the slot back the same way through
// `head_`. A full queue refuses the change (the caller counts it) rather
// than waiting: the audio thread must never be kept waiting, and the
// control thread has nothing better to do than to report it.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <type_traits>
#include <vector>

// One change of an input pin: a stream's new level or a list, int or bool
// pin's new value word.
struct PinChange {
    int32_t pin = 0;
    float level = 0.0f;
    int32_t word = 0;
};

template <class T>
class ChangeQueue {
    static_assert(std::is_trivially_copyable_v<T>, "slots are copied on the audio thread");

public:
    // Holds up to `capacity` entries (at least 1).
    explicit ChangeQueue(std::size_t capacity) : slots_(capacity + 1) {}

    // Producer side. False when the queue is full.
    bool push(const T& value) noexcept {
        const std::size_t tail = tail_.load(std::memory_order_relaxed);
        const std::size_t next = tail + 1 == slots_.size() ? 0 : tail + 1;
        if (next == head_.load(std::memory_order_acquire)) return false;
        slots_[tail] = value;
        tail_.store(next, std::memory_order_release);
        return true;
    }

    // Consumer side. False when the queue is empty.
    bool pop(T& value) noexcept {
        const std::size_t head = head_.load(std::memory_order_relaxed);
        if (head == tail_.load(std::memory_order_acquire)) return false;
        value = slots_[head];
        head_.store(head + 1 == slots_.size() ? 0 : head + 1, std::memory_order_release);
        return true;
    }

private:
    std::vector<T> slots_;
    // Apart, so that the two threads do not fight over one cache line.
    alignas(64) std::atomic<std::size_t> head_{0};
    alignas(64) std::atomic<std::size_t> tail_{0};
};
