#include "fenced_buffer.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstring>
#include <new>

namespace {

void fillSentinel(void* at, std::size_t samples) {
    auto* words = static_cast<uint32_t*>(at);
    for (std::size_t i = 0; i < samples; ++i) words[i] = FencedBuffer::kSentinelBits;
}

}  // namespace

FencedBuffer::FencedBuffer(std::size_t size, bool fenceAtStart) : size_(size) {
    const auto page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
    const std::size_t bytes = size * sizeof(float);
    const std::size_t body = (bytes + page - 1) / page * page;
    mappingSize_ = body + 2 * page;
    void* mapping = mmap(nullptr, mappingSize_, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mapping == MAP_FAILED) throw std::bad_alloc();
    mapping_ = static_cast<unsigned char*>(mapping);
    if (body > 0 && mprotect(mapping_ + page, body, PROT_READ | PROT_WRITE) != 0) {
        munmap(mapping_, mappingSize_);
        throw std::bad_alloc();
    }
    unsigned char* first = mapping_ + page;
    slackSize_ = (body - bytes) / sizeof(float);
    if (fenceAtStart) {
        data_ = reinterpret_cast<float*>(first);
        slack_ = reinterpret_cast<uint32_t*>(first + bytes);
    } else {
        data_ = reinterpret_cast<float*>(first + (body - bytes));
        slack_ = reinterpret_cast<uint32_t*>(first);
    }
    fillSentinel(slack_, slackSize_);
    reset();
}

FencedBuffer::~FencedBuffer() { munmap(mapping_, mappingSize_); }

void FencedBuffer::reset() { fillSentinel(data_, size_); }

bool FencedBuffer::slackIntact() const {
    for (std::size_t i = 0; i < slackSize_; ++i)
        if (slack_[i] != kSentinelBits) return false;
    return true;
}

bool FencedBuffer::isSentinel(std::size_t i) const {
    uint32_t bits = 0;
    std::memcpy(&bits, data_ + i, sizeof bits);
    return bits == kSentinelBits;
}
