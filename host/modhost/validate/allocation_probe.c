/* The allocator wrappers of the modhost executable (see allocation_probe.h).
 * Written in C: the C++ declarations of malloc carry noexcept clauses
 * that a C++ definition would have to repeat exactly. */
#include "allocation_probe.h"

#include <errno.h>
#include <stdint.h>
#include <string.h>

/* glibc's allocator under its own names. */
extern void* __libc_malloc(size_t size);
extern void* __libc_calloc(size_t count, size_t size);
extern void* __libc_realloc(void* block, size_t size);
extern void __libc_free(void* block);
extern void* __libc_memalign(size_t alignment, size_t size);

static int armed;
static struct AllocationRecord record;

static void noteAllocation(void* block, size_t size) {
    if (!armed) return;
    if (record.allocations == 0) record.firstSize = size;
    ++record.allocations;
    if (record.allocatedCount < kProbeTableSize) record.allocated[record.allocatedCount++] = block;
}

static void noteFree(void* block) {
    if (!armed || block == NULL) return;
    ++record.frees;
    if (record.freedCount < kProbeTableSize) record.freed[record.freedCount++] = block;
}

int allocationProbeAvailable(void) { return 1; }

void allocationProbeArm(void) {
    memset(&record, 0, sizeof record);
    armed = 1;
}

void allocationProbeDisarm(void) { armed = 0; }

const struct AllocationRecord* allocationProbeRecord(void) { return &record; }

void* malloc(size_t size) {
    void* block = __libc_malloc(size);
    noteAllocation(block, size);
    return block;
}

void* calloc(size_t count, size_t size) {
    void* block = __libc_calloc(count, size);
    noteAllocation(block, count * size);
    return block;
}

void* realloc(void* block, size_t size) {
    if (block == NULL) return malloc(size);
    if (size == 0) {
        noteFree(block);
        __libc_free(block);
        return NULL;
    }
    void* moved = __libc_realloc(block, size);
    /* Any realloc of a live block counts as an allocation: it may move. */
    noteAllocation(moved, size);
    return moved;
}

void free(void* block) {
    noteFree(block);
    __libc_free(block);
}

void* memalign(size_t alignment, size_t size) {
    void* block = __libc_memalign(alignment, size);
    noteAllocation(block, size);
    return block;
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
