/* Sanitizer builds: the sanitizer's allocator stays in charge and the
 * probe reports itself unavailable. */
#include "allocation_probe.h"

static struct AllocationRecord record;

int allocationProbeAvailable(void) { return 0; }
void allocationProbeArm(void) {}
void allocationProbeDisarm(void) {}
const struct AllocationRecord* allocationProbeRecord(void) { return &record; }
