/* The records header compiles on its own as C11, first in its translation
 * unit, and lays the records out as the C++ side does (records_alone.cpp
 * compares). */
#include "records.h"

#include "records_layout.h"

void newerRecordsAsC(struct RecordsLayout* layout) {
    layout->hostBlock = sizeof(HostBlock);
    layout->hostBlockProcess = offsetof(HostBlock, process);
    layout->hostBlockReserved = offsetof(HostBlock, reserved);
    layout->moduleProperties = sizeof(ModuleProperties);
    layout->pinProperties = sizeof(PinProperties);
    layout->pinPropertiesFlags = offsetof(PinProperties, flags);
    layout->moduleEvent = sizeof(ModuleEvent);
    layout->moduleEventTarget = offsetof(ModuleEvent, target);
    layout->magic = kHostBlockMagic;
    layout->someConstant = kInterfaceVersion + OpGetPinProperties + GetPinBuffer + DtFloatStream + EventCall;
}
