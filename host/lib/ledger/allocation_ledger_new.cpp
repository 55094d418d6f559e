// The allocation ledger's operator new and delete, in every form, and its
// refusal of non-throwing allocations (allocation_ledger.h). Each form
// allocates through malloc and releases through free, which the ledger's
// backend counts; only the non-throwing forms can be made to fail. Linked
// by the programs that test how a plug-in meets a failed allocation.
#include "allocation_ledger.h"

#if defined(_WIN32)
#include <malloc.h>
#endif

#include <cstdlib>
#include <new>

namespace {

bool refusing = false;
std::size_t largestNothrow = 0;

#if PINHOST_LEDGER_COUNTS_IN_NEW
// No backend sees malloc here: these forms report to the ledger themselves.
void* noted(void* block, std::size_t size) {
    allocationLedgerNoteAllocation(block, size);
    return block;
}
void release(void* block) {
    allocationLedgerNoteRelease(block);
    std::free(block);
}
#else
// The backend sees the malloc and free underneath.
void* noted(void* block, std::size_t) { return block; }
void release(void* block) { std::free(block); }
#endif

void* allocate(std::size_t size) { return noted(std::malloc(size != 0 ? size : 1), size); }

#if defined(_WIN32)
void* allocateAligned(std::size_t size, std::align_val_t alignment) {
    return noted(_aligned_malloc(size != 0 ? size : 1, static_cast<std::size_t>(alignment)), size);
}
void releaseAligned(void* block) {
#if PINHOST_LEDGER_COUNTS_IN_NEW
    allocationLedgerNoteRelease(block);
#endif
    _aligned_free(block);
}
#else
void* allocateAligned(std::size_t size, std::align_val_t alignment) {
    const auto a = static_cast<std::size_t>(alignment);
    void* block = nullptr;
    if (posix_memalign(&block, a < sizeof(void*) ? sizeof(void*) : a, size != 0 ? size : 1) != 0) return nullptr;
    return noted(block, size);
}
void releaseAligned(void* block) { release(block); }
#endif

void* allocateOrThrow(void* block) {
    if (block == nullptr) throw std::bad_alloc();
    return block;
}

bool refuse(std::size_t size) {
    if (size > largestNothrow) largestNothrow = size;
    return refusing;
}

}  // namespace

namespace ledger {

void refuseNothrow(bool refuseThem) { refusing = refuseThem; }
std::size_t largestNothrowRequest() { return largestNothrow; }
void resetLargestNothrowRequest() { largestNothrow = 0; }

}  // namespace ledger

void* operator new(std::size_t size) { return allocateOrThrow(allocate(size)); }
void* operator new[](std::size_t size) { return allocateOrThrow(allocate(size)); }
void* operator new(std::size_t size, std::align_val_t a) { return allocateOrThrow(allocateAligned(size, a)); }
void* operator new[](std::size_t size, std::align_val_t a) { return allocateOrThrow(allocateAligned(size, a)); }

void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return refuse(size) ? nullptr : allocate(size); }
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
    return refuse(size) ? nullptr : allocate(size);
}
void* operator new(std::size_t size, std::align_val_t a, const std::nothrow_t&) noexcept {
    return refuse(size) ? nullptr : allocateAligned(size, a);
}
void* operator new[](std::size_t size, std::align_val_t a, const std::nothrow_t&) noexcept {
    return refuse(size) ? nullptr : allocateAligned(size, a);
}

void operator delete(void* block) noexcept { release(block); }
void operator delete[](void* block) noexcept { release(block); }
void operator delete(void* block, std::size_t) noexcept { release(block); }
void operator delete[](void* block, std::size_t) noexcept { release(block); }
void operator delete(void* block, const std::nothrow_t&) noexcept { release(block); }
void operator delete[](void* block, const std::nothrow_t&) noexcept { release(block); }
void operator delete(void* block, std::align_val_t) noexcept { releaseAligned(block); }
void operator delete[](void* block, std::align_val_t) noexcept { releaseAligned(block); }
void operator delete(void* block, std::size_t, std::align_val_t) noexcept { releaseAligned(block); }
void operator delete[](void* block, std::size_t, std::align_val_t) noexcept { releaseAligned(block); }
void operator delete(void* block, std::align_val_t, const std::nothrow_t&) noexcept { releaseAligned(block); }
void operator delete[](void* block, std::align_val_t, const std::nothrow_t&) noexcept { releaseAligned(block); }
