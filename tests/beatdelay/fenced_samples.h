// FencedSamples: float samples that stand flush against an inaccessible
// page, at their end or at their start, so that a kernel which reads or
// writes one sample outside them faults at once (a guard value catches only
// writes).
#pragma once

#include <cstddef>
#include <cstdint>
#include <stdexcept>

#ifdef _WIN32
#ifndef NOMINMAX
#define NOMINMAX
#endif
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
#else
#include <sys/mman.h>
#include <unistd.h>
#endif

class FencedSamples {
public:
    enum class Fence { AtEnd, AtStart };

    FencedSamples(std::size_t count, Fence fence) : count_(count) {
        const std::size_t page = pageSize();
        const std::size_t body = (count * sizeof(float) + page - 1) / page * page;
        bytes_ = body + 2 * page;
#ifdef _WIN32
        base_ = static_cast<unsigned char*>(VirtualAlloc(nullptr, bytes_, MEM_RESERVE | MEM_COMMIT, PAGE_NOACCESS));
        if (base_ == nullptr) throw std::runtime_error("VirtualAlloc failed");
        DWORD old = 0;
        if (body != 0 && !VirtualProtect(base_ + page, body, PAGE_READWRITE, &old))
            throw std::runtime_error("VirtualProtect failed");
#else
        void* mapped = mmap(nullptr, bytes_, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (mapped == MAP_FAILED) throw std::runtime_error("mmap failed");
        base_ = static_cast<unsigned char*>(mapped);
        if (body != 0 && mprotect(base_ + page, body, PROT_READ | PROT_WRITE) != 0)
            throw std::runtime_error("mprotect failed");
#endif
        unsigned char* first = base_ + page;
        if (fence == Fence::AtEnd) first += body - count * sizeof(float);
        samples_ = reinterpret_cast<float*>(first);
    }
    ~FencedSamples() {
#ifdef _WIN32
        VirtualFree(base_, 0, MEM_RELEASE);
#else
        munmap(base_, bytes_);
#endif
    }
    FencedSamples(const FencedSamples&) = delete;
    FencedSamples& operator=(const FencedSamples&) = delete;

    float* data() { return samples_; }
    std::size_t size() const { return count_; }
    float& operator[](std::size_t i) { return samples_[i]; }

private:
    static std::size_t pageSize() {
#ifdef _WIN32
        SYSTEM_INFO info;
        GetSystemInfo(&info);
        return info.dwPageSize;
#else
        return static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
#endif
    }

    std::size_t count_;
    std::size_t bytes_ = 0;
    unsigned char* base_ = nullptr;
    float* samples_ = nullptr;
};
