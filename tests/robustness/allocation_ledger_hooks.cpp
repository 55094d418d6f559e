// The allocation ledger's view of malloc and its relatives in the sanitizer
// builds, whose allocator owns those functions: the allocator's hooks see
// every allocation and release (a reallocation shows as both).
#include <sanitizer/allocator_interface.h>

#include "allocation_ledger.h"

namespace {

void onAllocate(const volatile void*, std::size_t) {
    ++ledgerLive;
    if (ledgerArmed) ++ledgerAllocations;
}

void onRelease(const volatile void* block) {
    if (block == nullptr) return;
    --ledgerLive;
    if (ledgerArmed) ++ledgerReleases;
}

// Installed before main: the blocks allocated before are never released
// while a test counts.
[[maybe_unused]] const int installed = __sanitizer_install_malloc_and_free_hooks(&onAllocate, &onRelease);

}  // namespace
