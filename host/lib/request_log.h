// HostRequest and RequestLog: what a plug-in asked of the host, in order.
//
// The host library records every call of its HostCallback exactly as the
// plug-in made it, so tests and the validator can check request numbers,
// arguments and order against the interface.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// One call of the host callback, both generations.
struct HostRequest {
    int32_t opcode = 0;  // request number (HostOp / legacy::LegacyHostOp)
    int32_t index = 0;
    int32_t value = 0;
    intptr_t pointer = 0;  // the pointer argument as a number
    int32_t fourth = 0;
    uintptr_t block = 0;  // the block address the plug-in passed

    // The pointer argument read as a sample clock or sample time: the
    // interface carries it as an unsigned 32-bit number, zero-extended.
    uint32_t clock() const { return static_cast<uint32_t>(static_cast<uintptr_t>(pointer)); }
    // True when the pointer argument is a proper zero-extended 32-bit number
    // (always true on 32-bit targets).
    bool pointerIsClock() const { return static_cast<uintptr_t>(pointer) <= UINT32_MAX; }
};

// The recorded requests, oldest first.
class RequestLog {
public:
    void add(const HostRequest& request) { requests_.push_back(request); }
    void clear() { requests_.clear(); }

    std::size_t size() const { return requests_.size(); }
    bool empty() const { return requests_.empty(); }
    const HostRequest& operator[](std::size_t i) const { return requests_[i]; }
    const HostRequest& back() const { return requests_.back(); }
    auto begin() const { return requests_.begin(); }
    auto end() const { return requests_.end(); }
    const std::vector<HostRequest>& all() const { return requests_; }

    // Number of requests with this request number.
    std::size_t count(int32_t opcode) const {
        std::size_t n = 0;
        for (const HostRequest& r : requests_) n += r.opcode == opcode ? 1 : 0;
        return n;
    }
    // The requests with this request number, in order.
    std::vector<HostRequest> withOpcode(int32_t opcode) const {
        std::vector<HostRequest> found;
        for (const HostRequest& r : requests_)
            if (r.opcode == opcode) found.push_back(r);
        return found;
    }
    // The request numbers in order, for comparing whole sequences.
    std::vector<int32_t> opcodes() const {
        std::vector<int32_t> numbers;
        numbers.reserve(requests_.size());
        for (const HostRequest& r : requests_) numbers.push_back(r.opcode);
        return numbers;
    }

private:
    std::vector<HostRequest> requests_;
};
