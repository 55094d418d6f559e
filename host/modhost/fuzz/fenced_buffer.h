// FencedBuffer: a sample buffer that stands flush against an inaccessible
// page, after its last sample or before its first, so that a read or write
// one sample out faults at once (the process dies, and the fuzzer reports
// the crash). The slack on the other side, within the accessible pages,
// holds the guard sentinel, so a stray write there shows as well.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

class FencedBuffer {
public:
    // Every sample and the slack start out as the sentinel.
    FencedBuffer(std::size_t size, bool fenceAtStart);
    ~FencedBuffer();
    FencedBuffer(const FencedBuffer&) = delete;
    FencedBuffer& operator=(const FencedBuffer&) = delete;

    float* data() { return data_; }
    const float* data() const { return data_; }
    std::size_t size() const { return size_; }

    // Every sample back to the sentinel (the slack keeps it anyway).
    void reset();
    // True when the slack still holds the sentinel everywhere.
    bool slackIntact() const;
    bool isSentinel(std::size_t i) const;

    static constexpr uint32_t kSentinelBits = 0x7fc5e9a1u;  // a quiet NaN no arithmetic makes

private:
    unsigned char* mapping_ = nullptr;
    std::size_t mappingSize_ = 0;
    float* data_ = nullptr;
    std::size_t size_ = 0;
    uint32_t* slack_ = nullptr;
    std::size_t slackSize_ = 0;  // in samples
};
