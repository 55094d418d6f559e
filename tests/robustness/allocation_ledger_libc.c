/* The malloc family for the allocation ledger (allocation_ledger.h), in
 * builds without a sanitizer: each function counts and hands the work to
 * the C library's own implementation under its internal name.
 *
 * Written in C: the C++ declarations of these functions carry noexcept
 * clauses that a definition would have to repeat exactly.
 * Single-threaded use only, like the tests that read the counts. */
#include <stddef.h>

extern void* __libc_malloc(size_t size);
extern void* __libc_calloc(size_t count, size_t size);
extern void* __libc_realloc(void* block, size_t size);
extern void* __libc_memalign(size_t alignment, size_t size);
extern void* __libc_valloc(size_t size);
extern void* __libc_pvalloc(size_t size);
extern void __libc_free(void* block);

extern volatile int ledgerArmed;
extern unsigned long ledgerAllocations;
extern unsigned long ledgerReleases;
extern long ledgerLive;

static void* counted(void* block) {
    if (block != NULL) {
        ++ledgerLive;
        if (ledgerArmed) ++ledgerAllocations;
    }
    return block;
}

void* malloc(size_t size) { return counted(__libc_malloc(size)); }
void* calloc(size_t count, size_t size) { return counted(__libc_calloc(count, size)); }
void* memalign(size_t alignment, size_t size) { return counted(__libc_memalign(alignment, size)); }
void* aligned_alloc(size_t alignment, size_t size) { return counted(__libc_memalign(alignment, size)); }
void* valloc(size_t size) { return counted(__libc_valloc(size)); }
void* pvalloc(size_t size) { return counted(__libc_pvalloc(size)); }

int posix_memalign(void** result, size_t alignment, size_t size) {
    if (alignment < sizeof(void*) || (alignment & (alignment - 1)) != 0) return 22; /* EINVAL */
    void* block = counted(__libc_memalign(alignment, size));
    if (block == NULL) return 12; /* ENOMEM */
    *result = block;
    return 0;
}

void free(void* block) {
    if (block != NULL) {
        --ledgerLive;
        if (ledgerArmed) ++ledgerReleases;
    }
    __libc_free(block);
}

void* realloc(void* block, size_t size) {
    if (block == NULL) return malloc(size);
    if (size == 0) {
        free(block);
        return NULL;
    }
    void* moved = __libc_realloc(block, size);
    /* A reallocation on a path that must not allocate is an allocation. */
    if (moved != NULL && ledgerArmed) {
        ++ledgerAllocations;
        ++ledgerReleases;
    }
    return moved;
}
