/* The allocation ledger where no backend can see the C library's allocator
 * (Windows): only the program's own operator new and delete report to it
 * (allocation_ledger_new.cpp), so it sees no plug-in's allocations and says
 * so. */
#include "allocation_ledger.h"

int allocationLedgerAvailable(void) { return 0; }
