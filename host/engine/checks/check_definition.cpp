#include "engine/checks/check_definition.h"

uint64_t checkSeed(uint64_t runSeed, const std::string& name) {
    uint64_t hash = 14695981039346656037ull;  // FNV-1a
    for (const unsigned char c : name) hash = (hash ^ c) * 1099511628211ull;
    return runSeed ^ hash;
}
