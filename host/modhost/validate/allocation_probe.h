// The allocation probe: counts what the process allocates and frees while
// it is armed.
//
// The modhost executable replaces malloc, calloc, realloc, free and the
// aligned allocators with thin wrappers around glibc's own allocator, and
// exports them, so that a plug-in loaded later (and the C++ runtime it
// calls for operator new) reaches them too. While disarmed a wrapper only
// forwards. The validator arms the probe around a plug-in's audio calls in
// a child process and around nothing else; the host code it runs while
// armed (the bare host's callback) allocates nothing.
//
// The probe keeps the first addresses it saw in fixed tables, so that an
// allowed release (an older-generation event node allocated by OpAddEvent
// and freed when the event is applied) can be told from any other.
#pragma once

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

enum { kProbeTableSize = 4096 };

struct AllocationRecord {
    unsigned long allocations;  // malloc, calloc, realloc of a new block, aligned allocators
    unsigned long frees;        // free and realloc to 0 of a non-null block
    size_t firstSize;           // size asked by the first allocation
    size_t allocatedCount;      // entries used in `allocated`
    size_t freedCount;          // entries used in `freed`
    void* allocated[kProbeTableSize];
    void* freed[kProbeTableSize];
};

// 1 when the wrappers are in this executable (0 in sanitizer builds).
int allocationProbeAvailable(void);
// Clears the record and starts counting.
void allocationProbeArm(void);
// Stops counting; the record stays as it is until the next arm.
void allocationProbeDisarm(void);
// What the probe saw during the last armed stretch.
const struct AllocationRecord* allocationProbeRecord(void);

#ifdef __cplusplus
}
#endif
