#include "engine/checks/checks.h"

std::vector<CheckDefinition> checksFor(PluginKind kind) {
    std::vector<CheckDefinition> checks = commonChecks();
    std::vector<CheckDefinition> own = kind == PluginKind::Module ? moduleChecks() : legacyChecks();
    // Generation-specific structure checks first, right after the exports.
    checks.insert(checks.begin() + 1, own.begin(), own.end());
    return checks;
}
