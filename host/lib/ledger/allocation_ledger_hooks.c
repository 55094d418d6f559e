/* The allocation ledger's backend in the sanitizer builds, whose allocator
 * owns malloc and its relatives: the allocator's hooks report every
 * allocation and release (a reallocation shows as both), operator new and
 * delete and the plug-ins' included. Installed before main. */
#include <sanitizer/allocator_interface.h>

#include "allocation_ledger.h"

int allocationLedgerAvailable(void) { return 1; }

static void onAllocate(const volatile void* block, size_t size) { allocationLedgerNoteAllocation((void*)block, size); }

static void onRelease(const volatile void* block) { allocationLedgerNoteRelease((void*)block); }

__attribute__((constructor)) static void installLedgerHooks(void) {
    __sanitizer_install_malloc_and_free_hooks(&onAllocate, &onRelease);
}
