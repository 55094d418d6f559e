/* The malloc family for the allocation ledger (allocation_ledger.h), in
 * builds without a sanitizer: each function hands the work to the C
 * library's own implementation under its internal name and reports it.
 *
 * Written in C: the C++ declarations of these functions carry noexcept
 * clauses that a definition would have to repeat exactly. */
#include <errno.h>
#include <stddef.h>

#include "allocation_ledger.h"

extern void* __libc_malloc(size_t size);
extern void* __libc_calloc(size_t count, size_t size);
extern void* __libc_realloc(void* block, size_t size);
extern void* __libc_memalign(size_t alignment, size_t size);
extern void* __libc_valloc(size_t size);
extern void* __libc_pvalloc(size_t size);
extern void __libc_free(void* block);

int allocationLedgerAvailable(void) { return 1; }

static void* counted(void* block, size_t size) {
    allocationLedgerNoteAllocation(block, size);
    return block;
}

void* malloc(size_t size) { return counted(__libc_malloc(size), size); }
void* calloc(size_t count, size_t size) { return counted(__libc_calloc(count, size), count * size); }
void* memalign(size_t alignment, size_t size) { return counted(__libc_memalign(alignment, size), size); }
void* aligned_alloc(size_t alignment, size_t size) { return counted(__libc_memalign(alignment, size), size); }
void* valloc(size_t size) { return counted(__libc_valloc(size), size); }
void* pvalloc(size_t size) { return counted(__libc_pvalloc(size), size); }

int posix_memalign(void** result, size_t alignment, size_t size) {
    if (alignment < sizeof(void*) || (alignment & (alignment - 1)) != 0) return EINVAL;
    void* block = counted(__libc_memalign(alignment, size), size);
    if (block == NULL) return ENOMEM;
    *result = block;
    return 0;
}

void free(void* block) {
    allocationLedgerNoteRelease(block);
    __libc_free(block);
}

void* realloc(void* block, size_t size) {
    if (block == NULL) return malloc(size);
    if (size == 0) {
        free(block);
        return NULL;
    }
    void* moved = __libc_realloc(block, size);
    if (moved == NULL) return NULL; /* the old block stays as it was */
    /* A reallocation is a release and an allocation: on a path that must
     * not allocate it is one, and the held view follows the block. */
    allocationLedgerNoteRelease(block);
    allocationLedgerNoteAllocation(moved, size);
    return moved;
}
