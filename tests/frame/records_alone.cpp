// The records header compiles on its own, first in its translation unit.
#include "records.h"

static_assert(sizeof(HostBlock) == (sizeof(void*) == 4 ? 48 : 72), "HostBlock compiles alone");
