// The older generation's records header compiles on its own as C++, first
// in its translation unit.
#include "legacy_records.h"

static_assert(sizeof(LegacyEventRecord) == 20, "LegacyEventRecord compiles alone");
