/* The allocation ledger's bookkeeping (allocation_ledger.h), shared by its
 * backends. It allocates nothing: the held blocks sit in a fixed
 * open-addressing table, removed by backward shift so that no tombstones
 * pile up over thousands of lives.
 *
 * Every backend reports here from inside the allocator, on whatever thread
 * allocates, so nothing here may allocate, take a lock of the C library or
 * reach thread-local storage: on mingw-w64 that storage is emulated and
 * its first use on a thread calls malloc; in a shared object it may be
 * reached through __tls_get_addr, which allocates too. The arming thread is
 * told apart by its identity instead (the thread pointer glibc keeps in a
 * register, the thread id Windows keeps in the thread's own block: reading
 * either calls nothing), held in one atomic word. */
#include "allocation_ledger.h"

#include <stdatomic.h>
#include <stdint.h>
#include <string.h>

#if defined(_WIN32)
#include <windows.h>
#else
#include <pthread.h>
#include <sched.h>
#endif

enum { kHeldTableBits = 15, kHeldTableSize = 1 << kHeldTableBits };

struct HeldBlock {
    void* block;
    size_t size;
};

/* The identity of the thread that armed the ledger; 0 while disarmed (no
 * thread has identity 0: glibc's is the address of the thread's control
 * block, and Windows gives out no thread id 0). Written by the arming
 * thread only; other threads read it only to find it is not theirs, so
 * relaxed order serves. */
static atomic_uintptr_t armedBy;

/* The stretch: touched by the arming thread only. */
static struct LedgerStretch stretch;

static atomic_long live;

/* The held blocks: added by the arming thread, removed by any thread that
 * releases one of them, so under heldLock. heldBlocks is atomic besides,
 * for the releases of a process whose ledger holds nothing, which then
 * take no lock: a block can only be released by a thread that learnt its
 * address from the one that allocated it, after the allocation (and its
 * count) happened. */
static atomic_int heldLock;
static struct HeldBlock held[kHeldTableSize];
static atomic_size_t heldBlocks;
static size_t heldBytes;
static int heldOverflowed;

#if defined(_WIN32)
static uintptr_t thisThread(void) { return (uintptr_t)GetCurrentThreadId(); }
static void yieldProcessor(void) { SwitchToThread(); }
#else
_Static_assert(sizeof(pthread_t) <= sizeof(uintptr_t), "a thread's identity fits a word");
static uintptr_t thisThread(void) { return (uintptr_t)pthread_self(); }
static void yieldProcessor(void) { sched_yield(); }
#endif

static int onArmingThread(void) {
    const uintptr_t by = atomic_load_explicit(&armedBy, memory_order_relaxed);
    return by != 0 && by == thisThread();
}

/* A spin lock of its own: the work it guards is a few probes of the table,
 * and the thread libraries' mutexes are no safe ground inside the
 * allocator (mingw-w64's creates a statically initialised mutex on its
 * first use, with calloc). A waiter gives its processor away, so that on a
 * loaded machine it does not spin out the holder's time slice. */
static void lockHeld(void) {
    while (atomic_exchange_explicit(&heldLock, 1, memory_order_acquire) != 0)
        while (atomic_load_explicit(&heldLock, memory_order_relaxed) != 0) yieldProcessor();
}

static void unlockHeld(void) { atomic_store_explicit(&heldLock, 0, memory_order_release); }

static size_t slotOf(const void* block) {
    uint64_t key = (uint64_t)(uintptr_t)block;
    key ^= key >> 33;
    key *= 0xff51afd7ed558ccdull;
    key ^= key >> 33;
    return (size_t)(key & (kHeldTableSize - 1));
}

/* hold and letGo: under heldLock. */
static void hold(void* block, size_t size) {
    const size_t blocks = atomic_load_explicit(&heldBlocks, memory_order_relaxed);
    if (blocks + 1 >= kHeldTableSize / 2) {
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
    atomic_store_explicit(&heldBlocks, blocks + 1, memory_order_relaxed);
    heldBytes += size;
}

static void letGo(const void* block) {
    const size_t blocks = atomic_load_explicit(&heldBlocks, memory_order_relaxed);
    if (blocks == 0) return;
    size_t at = slotOf(block);
    while (held[at].block != block) {
        if (held[at].block == NULL) return;
        at = (at + 1) & (kHeldTableSize - 1);
    }
    atomic_store_explicit(&heldBlocks, blocks - 1, memory_order_relaxed);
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
    atomic_fetch_add_explicit(&live, 1, memory_order_relaxed);
    if (!onArmingThread()) return;
    if (stretch.allocations == 0) stretch.firstSize = size;
    ++stretch.allocations;
    if (stretch.allocatedCount < kLedgerAddressTableSize) stretch.allocated[stretch.allocatedCount++] = block;
    lockHeld();
    hold(block, size);
    unlockHeld();
}

void allocationLedgerNoteRelease(void* block) {
    if (block == NULL) return;
    atomic_fetch_sub_explicit(&live, 1, memory_order_relaxed);
    /* Any thread's release lets a held block go. */
    if (atomic_load_explicit(&heldBlocks, memory_order_relaxed) != 0) {
        lockHeld();
        letGo(block);
        unlockHeld();
    }
    if (!onArmingThread()) return;
    ++stretch.releases;
    if (stretch.releasedCount < kLedgerAddressTableSize) stretch.released[stretch.releasedCount++] = block;
}

void allocationLedgerArm(void) {
    memset(&stretch, 0, sizeof stretch);
    atomic_store_explicit(&armedBy, thisThread(), memory_order_relaxed);
}

void allocationLedgerDisarm(void) {
    uintptr_t me = thisThread();
    atomic_compare_exchange_strong_explicit(&armedBy, &me, 0, memory_order_relaxed, memory_order_relaxed);
}

int allocationLedgerArmed(void) { return onArmingThread(); }

const struct LedgerStretch* allocationLedgerStretch(void) { return &stretch; }

size_t allocationLedgerHeldBlocks(void) { return atomic_load_explicit(&heldBlocks, memory_order_relaxed); }

size_t allocationLedgerHeldBytes(void) {
    lockHeld();
    const size_t bytes = heldBytes;
    unlockHeld();
    return bytes;
}

int allocationLedgerHeldOverflowed(void) {
    lockHeld();
    const int overflowed = heldOverflowed;
    unlockHeld();
    return overflowed;
}

void allocationLedgerForgetHeld(void) {
    lockHeld();
    memset(held, 0, sizeof held);
    atomic_store_explicit(&heldBlocks, 0, memory_order_relaxed);
    heldBytes = 0;
    heldOverflowed = 0;
    unlockHeld();
}

long allocationLedgerLive(void) { return atomic_load_explicit(&live, memory_order_relaxed); }
