/* The allocation ledger's bookkeeping (allocation_ledger.h), shared by its
 * backends. It allocates nothing: the held blocks sit in a fixed
 * open-addressing table, removed by backward shift so that no tombstones
 * pile up over thousands of lives. */
#include "allocation_ledger.h"

#include <stdint.h>
#include <string.h>

enum { kHeldTableBits = 15, kHeldTableSize = 1 << kHeldTableBits };

struct HeldBlock {
    void* block;
    size_t size;
};

static volatile int armed;
static struct LedgerStretch stretch;
static long live;
static struct HeldBlock held[kHeldTableSize];
static size_t heldBlocks;
static size_t heldBytes;
static int heldOverflowed;

static size_t slotOf(const void* block) {
    uint64_t key = (uint64_t)(uintptr_t)block;
    key ^= key >> 33;
    key *= 0xff51afd7ed558ccdull;
    key ^= key >> 33;
    return (size_t)(key & (kHeldTableSize - 1));
}

static void hold(void* block, size_t size) {
    if (heldBlocks + 1 >= kHeldTableSize / 2) {
        heldOverflowed = 1;
        return;
    }
    size_t at = slotOf(block);
    while (held[at].block != NULL) {
        if (held[at].block == block) { /* a block reported twice: keep the newer size */
            heldBytes -= held[at].size;
            held[at].size = size;
            heldBytes += size;
            return;
        }
        at = (at + 1) & (kHeldTableSize - 1);
    }
    held[at].block = block;
    held[at].size = size;
    ++heldBlocks;
    heldBytes += size;
}

static void letGo(const void* block) {
    if (heldBlocks == 0) return;
    size_t at = slotOf(block);
    while (held[at].block != block) {
        if (held[at].block == NULL) return;
        at = (at + 1) & (kHeldTableSize - 1);
    }
    --heldBlocks;
    heldBytes -= held[at].size;
    /* Backward shift: move later entries of the probe run into the hole
     * when their home slot allows it. */
    size_t hole = at;
    size_t next = (hole + 1) & (kHeldTableSize - 1);
    while (held[next].block != NULL) {
        const size_t home = slotOf(held[next].block);
        const size_t fromHome = (next - home) & (kHeldTableSize - 1);
        const size_t fromHole = (next - hole) & (kHeldTableSize - 1);
        if (fromHome >= fromHole) {
            held[hole] = held[next];
            hole = next;
        }
        next = (next + 1) & (kHeldTableSize - 1);
    }
    held[hole].block = NULL;
    held[hole].size = 0;
}

void allocationLedgerNoteAllocation(void* block, size_t size) {
    if (block == NULL) return;
    ++live;
    if (!armed) return;
    if (stretch.allocations == 0) stretch.firstSize = size;
    ++stretch.allocations;
    if (stretch.allocatedCount < kLedgerAddressTableSize) stretch.allocated[stretch.allocatedCount++] = block;
    hold(block, size);
}

void allocationLedgerNoteRelease(void* block) {
    if (block == NULL) return;
    --live;
    letGo(block);
    if (!armed) return;
    ++stretch.releases;
    if (stretch.releasedCount < kLedgerAddressTableSize) stretch.released[stretch.releasedCount++] = block;
}

void allocationLedgerArm(void) {
    memset(&stretch, 0, sizeof stretch);
    armed = 1;
}

void allocationLedgerDisarm(void) { armed = 0; }

int allocationLedgerArmed(void) { return armed; }

const struct LedgerStretch* allocationLedgerStretch(void) { return &stretch; }

size_t allocationLedgerHeldBlocks(void) { return heldBlocks; }

size_t allocationLedgerHeldBytes(void) { return heldBytes; }

int allocationLedgerHeldOverflowed(void) { return heldOverflowed; }

void allocationLedgerForgetHeld(void) {
    memset(held, 0, sizeof held);
    heldBlocks = 0;
    heldBytes = 0;
    heldOverflowed = 0;
}

long allocationLedgerLive(void) { return live; }
