/* Written in C: the C++ declarations of malloc carry noexcept clauses that
 * a C++ definition would have to repeat exactly. */
#include "thread_allocations.h"

#include <errno.h>
#include <stdatomic.h>
#include <stddef.h>

extern void* __libc_malloc(size_t size);
extern void* __libc_calloc(size_t count, size_t size);
extern void* __libc_realloc(void* block, size_t size);
extern void __libc_free(void* block);
extern void* __libc_memalign(size_t alignment, size_t size);

/* Initial-exec TLS of the executable: reading it allocates nothing. */
static _Thread_local int counting;
static atomic_ulong allocations;
static atomic_ulong frees;

void countThreadAllocations(int on) { counting = on; }
unsigned long countedAllocations(void) { return atomic_load(&allocations); }
unsigned long countedFrees(void) { return atomic_load(&frees); }

static void noteAllocation(void) {
    if (counting) atomic_fetch_add(&allocations, 1);
}

void* malloc(size_t size) {
    noteAllocation();
    return __libc_malloc(size);
}

void* calloc(size_t count, size_t size) {
    noteAllocation();
    return __libc_calloc(count, size);
}

void* realloc(void* block, size_t size) {
    noteAllocation();
    return __libc_realloc(block, size);
}

void free(void* block) {
    if (counting && block != NULL) atomic_fetch_add(&frees, 1);
    __libc_free(block);
}

void* memalign(size_t alignment, size_t size) {
    noteAllocation();
    return __libc_memalign(alignment, size);
}

void* aligned_alloc(size_t alignment, size_t size) { return memalign(alignment, size); }

int posix_memalign(void** out, size_t alignment, size_t size) {
    if (alignment == 0 || (alignment & (alignment - 1)) != 0 || alignment % sizeof(void*) != 0) return EINVAL;
    void* block = memalign(alignment, size);
    if (block == NULL) return ENOMEM;
    *out = block;
    return 0;
}

void* valloc(size_t size) { return memalign(4096, size); }
