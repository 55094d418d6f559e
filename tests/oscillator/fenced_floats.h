// FencedFloats: float samples that stand flush against a page the process
// may not touch, at their end or at their start, so that a read or write one
// sample outside faults at once (guard values would catch writes only).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#if defined(_WIN32)
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#else
#include <sys/mman.h>
#include <unistd.h>
#endif

class FencedFloats {
public:
    enum class Fence { AtEnd, AtStart };

    FencedFloats(std::size_t count, Fence fence) {
        const std::size_t bytes = count * sizeof(float);
        const std::size_t page = pageSize();
        const std::size_t body = (bytes + page - 1) / page * page;
        total_ = body + page;
#if defined(_WIN32)
        base_ = static_cast<unsigned char*>(VirtualAlloc(nullptr, total_, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE));
#else
        void* mapped = mmap(nullptr, total_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        base_ = mapped == MAP_FAILED ? nullptr : static_cast<unsigned char*>(mapped);
#endif
        if (base_ == nullptr) return;
        unsigned char* guard = fence == Fence::AtEnd ? base_ + body : base_;
        protect(guard, page);
        data_ = reinterpret_cast<float*>(fence == Fence::AtEnd ? base_ + body - bytes : base_ + page);
        std::memset(data_, 0, bytes);
    }
    ~FencedFloats() {
        if (base_ == nullptr) return;
#if defined(_WIN32)
        VirtualFree(base_, 0, MEM_RELEASE);
#else
        munmap(base_, total_);
#endif
    }
    FencedFloats(const FencedFloats&) = delete;
    FencedFloats& operator=(const FencedFloats&) = delete;

    float* data() const { return data_; }
    bool valid() const { return data_ != nullptr; }

private:
    static std::size_t pageSize() {
#if defined(_WIN32)
        SYSTEM_INFO info;
        GetSystemInfo(&info);
        return info.dwPageSize;
#else
        return static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
#endif
    }
    static void protect(unsigned char* at, std::size_t bytes) {
#if defined(_WIN32)
        DWORD old = 0;
        VirtualProtect(at, bytes, PAGE_NOACCESS, &old);
#else
        mprotect(at, bytes, PROT_NONE);
#endif
    }

    unsigned char* base_ = nullptr;
    std::size_t total_ = 0;
    float* data_ = nullptr;
};
