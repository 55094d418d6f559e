/* Counts the allocator calls made on the threads that asked for it.
 *
 * The test executable replaces malloc and friends with thin wrappers
 * around glibc's own allocator. A thread turns counting on and off for
 * itself only, so the audio thread can be watched while the test's other
 * threads (and JACK's) allocate as they like. */
#pragma once

#ifdef __cplusplus
extern "C" {
#endif

/* Counting on this thread from now on (1) or no longer (0). */
void countThreadAllocations(int on);
/* Allocations and releases counted so far, all threads together. */
unsigned long countedAllocations(void);
unsigned long countedFrees(void);

#ifdef __cplusplus
}
#endif
