/* What the C translation units of the records tests report back: sizes
 * and offsets as C lays the records out, and constants as C reads them. */
#pragma once

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

struct RecordsLayout {
    size_t hostBlock, hostBlockProcess, hostBlockReserved;
    size_t moduleProperties;
    size_t pinProperties, pinPropertiesFlags;
    size_t moduleEvent, moduleEventTarget;
    unsigned long magic;
    long someConstant;
};

void newerRecordsAsC(struct RecordsLayout* layout);
void olderRecordsAsC(struct RecordsLayout* layout);

#ifdef __cplusplus
}
#endif
