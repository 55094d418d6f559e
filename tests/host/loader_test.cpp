// Loading: every way a file can fail to be a plug-in gives a LoadError that
// names the file, never a crash; exports come from the library's own handle.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "fixture_paths.h"
#include "legacy_module_host.h"
#include "library_exports.h"
#include "module_host.h"
#include "plugin_kind.h"
#include "shared_library.h"

namespace {

struct LoadFailure {
    const char* name;
    std::string path;
    std::function<void(const std::string&)> load;
    const char* problem;  // must appear in the message
};

TEST(Loader, EveryFailureIsALoadErrorNamingTheFile) {
    const LoadFailure cases[] = {
        {"missing file", fixture::missing, [](const std::string& p) { SharedLibrary::open(p); }, "no such file"},
        {"directory", fixture::directory, [](const std::string& p) { SharedLibrary::open(p); }, "not a regular file"},
        {"text file", fixture::notALibrary, [](const std::string& p) { SharedLibrary::open(p); },
         "cannot be loaded as a shared library"},
        {"library without exports", fixture::plain,
         [](const std::string& p) { detectPluginKind(SharedLibrary::open(p)); },
         "not a plug-in: exports neither getModuleProperties/makeModule nor main"},
        {"module host on a library without exports", fixture::plain, [](const std::string& p) { ModuleHost{p}; },
         "no export getModuleProperties"},
        {"legacy host on a library without exports", fixture::plain, [](const std::string& p) { LegacyModuleHost{p}; },
         "no export main"},
        {"module host on a missing file", fixture::missing, [](const std::string& p) { ModuleHost{p}; },
         "no such file"},
        {"module block with a wrong magic", fixture::wrongMagic, [](const std::string& p) { ModuleHost{p}; },
         "magic 0x12345678 instead of 0x8d0c558b"},
        {"legacy block with a wrong magic", fixture::legacyWrongMagic,
         [](const std::string& p) { LegacyModuleHost{p}; }, "magic 0x0 instead of 0x81ec8b55"},
        {"makeModule refusing the kind", fixture::probe,
         [](const std::string& p) { ModuleHost(p, {}, ModuleHostOptions{.kind = 2}); },
         "makeModule(0, 2) returned null"},
        {"exports of a text file", fixture::notALibrary, [](const std::string& p) { listExportedFunctions(p); },
         "neither an ELF nor a PE file"},
        {"exports of a missing file", fixture::missing, [](const std::string& p) { listExportedFunctions(p); },
         "cannot be opened"},
    };
    for (const LoadFailure& c : cases) {
        SCOPED_TRACE(c.name);
        try {
            c.load(c.path);
            ADD_FAILURE() << "no LoadError";
        } catch (const LoadError& error) {
            const std::string message = error.what();
            EXPECT_EQ(message.rfind(c.path + ": ", 0), 0u) << message;
            EXPECT_NE(message.find(c.problem), std::string::npos) << message;
            EXPECT_EQ(error.path(), c.path);
        }
    }
}

TEST(Loader, TheLoaderReasonIsPartOfTheMessage) {
    try {
        SharedLibrary::open(fixture::notALibrary);
        FAIL() << "no LoadError";
    } catch (const LoadError& error) {
        // dlerror's own words follow ours: "invalid ELF header" or the like.
        const std::string message = error.what();
        const std::string ours = "cannot be loaded as a shared library: ";
        ASSERT_NE(message.find(ours), std::string::npos);
        EXPECT_GT(message.size(), message.find(ours) + ours.size()) << message;
    }
}

TEST(Loader, ABareFileNameIsNotSearchedInTheSystemFolders) {
    // The C library is in the system's folders but not in the working folder.
    EXPECT_THROW(SharedLibrary::open("libc.so.6"), LoadError);
}

TEST(Loader, SymbolsComeFromTheLibraryItself) {
    const SharedLibrary module = SharedLibrary::open(fixture::probe);
    const SharedLibrary legacy = SharedLibrary::open(fixture::legacyProbe);
    const SharedLibrary plain = SharedLibrary::open(fixture::plain);
    // This test program has a main and the probe is loaded: neither is seen
    // through another library's handle.
    EXPECT_EQ(plain.symbol("main"), nullptr);
    EXPECT_EQ(module.symbol("main"), nullptr);
    EXPECT_EQ(legacy.symbol("makeModule"), nullptr);
    EXPECT_NE(legacy.symbol("main"), nullptr);
    EXPECT_NE(plain.symbol("plainFunctionOne"), nullptr);
    EXPECT_EQ(plain.symbol("plainHiddenFunction"), nullptr);
}

TEST(Loader, PluginKindIsToldByTheExports) {
    EXPECT_EQ(detectPluginKind(SharedLibrary::open(fixture::probe)), PluginKind::Module);
    EXPECT_EQ(detectPluginKind(SharedLibrary::open(fixture::legacyProbe)), PluginKind::LegacyModule);
}

TEST(Loader, AMovedLibraryStaysLoadedOnce) {
    SharedLibrary first = SharedLibrary::open(fixture::plain);
    SharedLibrary second = std::move(first);
    EXPECT_EQ(first.symbol("plainFunctionOne"), nullptr);  // a moved-from library is empty
    ASSERT_NE(second.symbol("plainFunctionOne"), nullptr);
    const auto one = second.function<int (*)(int)>("plainFunctionOne");
    EXPECT_EQ(one(41), 42);
    EXPECT_EQ(second.path(), fixture::plain);
}

}  // namespace
