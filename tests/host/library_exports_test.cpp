// listExportedFunctions: exactly the defined, visible functions of the file.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fixture_paths.h"
#include "library_exports.h"

namespace {

TEST(LibraryExports, ListsDefinedVisibleFunctionsOnly) {
    struct Case {
        const char* path;
        std::vector<std::string> functions;
    };
    const Case cases[] = {
        // Not the data object, the hidden function or the strlen import.
        {fixture::plain, {"plainFunctionOne", "plainFunctionTwo", "plainWeakFunction"}},
        {fixture::probe, {"getModuleProperties", "makeModule"}},
        {fixture::legacyProbe, {"main"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(listExportedFunctions(c.path), c.functions);
    }
}

}  // namespace
