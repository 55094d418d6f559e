/* The allocation ledger: the heap work of this process, plug-ins included,
 * seen in one place, for the validator, the tests and the fuzzers.
 *
 * How it sees a plug-in's allocations: the executable defines malloc and its
 * relatives over the C library's own (allocation_ledger_libc.c) and exports
 * them, so a plug-in loaded later (and the C++ runtime it calls for operator
 * new) binds to them; in the sanitizer builds, whose allocator owns malloc,
 * the allocator's hooks report every allocation and release instead
 * (allocation_ledger_hooks.c). On Windows the plug-in's own import table is
 * pointed at counting functions (allocation_ledger_imports.c).
 *
 * Threads: the ledger counts the heap calls of the thread that armed it
 * and no other. The processes it runs in have threads of their own (a
 * fuzzer's memory watch, a sound server's client threads, a host's control
 * thread), whose heap work inside a stretch is not the plug-in call's
 * doing. Every backend reports to one place (allocation_ledger.c), which
 * compares the calling thread's identity with the arming thread's; a
 * plug-in's work on a thread of its own goes unseen as well. One thread at
 * a time may have it armed (a second thread arming in the middle of a
 * stretch would race the first for it); a disarm from any thread but the
 * arming one does nothing. The stretch is read by the thread that armed
 * it.
 *
 * Two views:
 * - a stretch: between arm and disarm, every allocation and release of the
 *   arming thread is counted, and the first addresses of each are kept
 *   for a test or a debugger to look at (no check needs them since no
 *   plug-in of ours frees on its audio path). The host code run while armed
 *   must allocate nothing.
 * - held blocks: every block the arming thread allocated while armed and
 *   not released since, with its size, across stretches until forgotten.
 *   Released by any thread, armed or not: a block handed to another thread
 *   and freed there is no longer kept, so no longer held. Arming only
 *   around a plug-in's own calls makes this exactly what the plug-in keeps,
 *   whatever the C library's caches or the rest of the process do.
 *
 * Plain C, so that the C backends share it with C++ users. */
#ifndef PINHOST_ALLOCATION_LEDGER_H
#define PINHOST_ALLOCATION_LEDGER_H

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

enum { kLedgerAddressTableSize = 4096 };

struct LedgerStretch {
    unsigned long allocations; /* malloc, calloc, realloc (a new or moved block), aligned allocators */
    unsigned long releases;    /* free and realloc to 0 of a non-null block */
    size_t firstSize;          /* size asked by the first allocation */
    size_t allocatedCount;     /* entries used in `allocated` */
    size_t releasedCount;      /* entries used in `released` */
    void* allocated[kLedgerAddressTableSize];
    void* released[kLedgerAddressTableSize];
};

/* 1 when this process has a backend (0 where none was linked). */
int allocationLedgerAvailable(void);
/* Clears the stretch and starts counting the calling thread's heap calls;
 * held blocks stay. */
void allocationLedgerArm(void);
/* Stops counting when the calling thread armed the ledger; the stretch
 * stays as it is until the next arm. */
void allocationLedgerDisarm(void);
/* 1 while the calling thread has the ledger armed. */
int allocationLedgerArmed(void);
/* What the ledger saw in the last (or current) stretch. */
const struct LedgerStretch* allocationLedgerStretch(void);

/* Blocks allocated while armed and not released since, and their bytes as
 * asked. */
size_t allocationLedgerHeldBlocks(void);
size_t allocationLedgerHeldBytes(void);
/* 1 when more blocks were held at once than the ledger can follow (the held
 * figures are then a lower bound). */
int allocationLedgerHeldOverflowed(void);
/* Starts the held view afresh. */
void allocationLedgerForgetHeld(void);

/* Blocks allocated and not yet released, process-wide (every thread's),
 * since start-up. */
long allocationLedgerLive(void);

/* Windows: makes the ledger see the allocations of `module` (an HMODULE,
 * loaded already) by pointing its imports of the C runtime's allocation
 * functions and of the Win32 heap functions at counting ones
 * (allocation_ledger_imports.c). Returns how many imports it took over; the
 * ledger is available from the first. Elsewhere the function is not
 * defined. */
int allocationLedgerWatchModule(void* module);

/* Called by the backends. */
void allocationLedgerNoteAllocation(void* block, size_t size);
void allocationLedgerNoteRelease(void* block);

#ifdef __cplusplus
}

namespace ledger {

/* Counts of one stretch. */
struct Counts {
    unsigned long allocations = 0;
    unsigned long releases = 0;
};

inline void arm() { allocationLedgerArm(); }
inline Counts disarm() {
    allocationLedgerDisarm();
    const LedgerStretch* stretch = allocationLedgerStretch();
    return Counts{stretch->allocations, stretch->releases};
}
inline long live() { return allocationLedgerLive(); }

/* Armed for the lifetime of the object: wraps one call into a plug-in. */
class Armed {
public:
    Armed() { allocationLedgerArm(); }
    ~Armed() { allocationLedgerDisarm(); }
    Armed(const Armed&) = delete;
    Armed& operator=(const Armed&) = delete;
};

/* Runs `call` armed and returns what it returns. */
template <typename Call>
decltype(auto) armedCall(Call&& call) {
    Armed armed;
    return call();
}

/* The non-throwing forms of operator new answer null while refusing
 * (allocation_ledger_new.cpp, linked by the programs that test allocation
 * failure; the plug-ins allocate with new (std::nothrow) and nothing else,
 * while host code uses the throwing forms, which never fail here). */
void refuseNothrow(bool refuse);
/* The largest request made through a non-throwing operator new since the
 * last reset. */
size_t largestNothrowRequest();
void resetLargestNothrowRequest();

/* Refuses non-throwing allocations while it lives. */
class Refusal {
public:
    Refusal() { refuseNothrow(true); }
    ~Refusal() { refuseNothrow(false); }
    Refusal(const Refusal&) = delete;
    Refusal& operator=(const Refusal&) = delete;
};

}  // namespace ledger
#endif

#endif
