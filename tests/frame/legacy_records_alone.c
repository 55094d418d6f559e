/* The older generation's records header compiles on its own as C11, first
 * in its translation unit, with the prefixed names C sees. */
#include "legacy_records.h"

#include "records_layout.h"

void olderRecordsAsC(struct RecordsLayout* layout) {
    layout->hostBlock = sizeof(LegacyHostBlock);
    layout->hostBlockProcess = offsetof(LegacyHostBlock, processEntry);
    layout->hostBlockReserved = offsetof(LegacyHostBlock, words4);
    layout->moduleProperties = sizeof(LegacyModuleProperties);
    layout->pinProperties = sizeof(LegacyPinProperties);
    layout->pinPropertiesFlags = offsetof(LegacyPinProperties, listText);
    layout->moduleEvent = sizeof(LegacyEventRecord);
    layout->moduleEventTarget = offsetof(LegacyEventRecord, target);
    layout->magic = kLegacyHostBlockMagic;
    layout->someConstant = LegacyOpNoPendingEvents + LegacyGetPinCount + LegacyDtFloatStream + LegacyEventData;
}
