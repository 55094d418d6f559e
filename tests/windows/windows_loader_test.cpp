// SharedLibrary on Windows: a file that is no DLL gives the system's reason
// with the file's name, and a host loads exactly the file it names (the
// working folder for a bare name, the name as given without ".dll" added).
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "library_exports.h"
#include "plugin_kind.h"
#include "scratch_file.h"
#include "shared_library.h"

namespace {

std::string loadErrorOf(const std::string& path) {
    try {
        SharedLibrary::open(path);
    } catch (const LoadError& error) {
        return error.what();
    }
    return "(no LoadError)";
}

TEST(WindowsLoader, AFileThatIsNoDllGivesTheSystemReasonAndTheName) {
    const ScratchFile text("not_a_dll.dll");
    text.write("this is text, not a DLL\n");
    const ScratchFile empty("empty_file.dll");
    empty.write("");
    for (const ScratchFile* file : {&text, &empty}) {
        SCOPED_TRACE(file->name());
        const std::string message = loadErrorOf(file->name());
        EXPECT_EQ(message.rfind(file->name() + ": cannot be loaded as a shared library: error 193", 0), 0u)
            << message;  // 193: ERROR_BAD_EXE_FORMAT
        // The system's own words follow the code, without a line end and
        // without an unfilled "%1".
        EXPECT_NE(message.find("error 193: "), std::string::npos) << message;
        EXPECT_EQ(message.find('\n'), std::string::npos) << message;
        EXPECT_EQ(message.find('\r'), std::string::npos) << message;
        EXPECT_EQ(message.find("%1"), std::string::npos) << message;
    }
}

TEST(WindowsLoader, ABareNameIsAFileInTheWorkingFolder) {
    const ScratchFile copy("beatdelay_copy.dll");
    copy.copyFrom(BEATDELAY_PATH);
    const SharedLibrary library = SharedLibrary::open(copy.name());
    EXPECT_NE(library.symbol("main"), nullptr);
    EXPECT_EQ(detectPluginKind(library), PluginKind::LegacyModule);

    // LoadLibrary would find kernel32.dll in the system folder; a host
    // loading plug-ins by name must not.
    EXPECT_NE(loadErrorOf("kernel32.dll").find("kernel32.dll: no such file"), std::string::npos);
}

TEST(WindowsLoader, ANameWithoutExtensionIsLoadedAsItIs) {
    // LoadLibrary appends ".dll" to such a name: "beatdelay_plain" would
    // load "beatdelay_plain.dll", a different file, or nothing.
    const ScratchFile bare("beatdelay_plain");
    bare.copyFrom(BEATDELAY_PATH);
    const ScratchFile decoy("beatdelay_plain.dll");
    decoy.write("not the file that was named\n");
    const SharedLibrary library = SharedLibrary::open(bare.name());
    EXPECT_NE(library.symbol("main"), nullptr);

    const ScratchFile missing("beatdelay_absent");
    const ScratchFile suffixed("beatdelay_absent.dll");
    suffixed.copyFrom(BEATDELAY_PATH);
    EXPECT_NE(loadErrorOf(missing.name()).find("beatdelay_absent: no such file"), std::string::npos);
}

// Paths are UTF-8 text: a DLL whose name the ANSI code page spells
// otherwise ("ä" is two characters in it) or not at all (Greek) loads and
// lists its exports as any other.
TEST(WindowsLoader, APathIsUtf8Text) {
    namespace fs = std::filesystem;
    struct Case {
        const char8_t* folder;
        const char8_t* file;
    };
    for (const Case& c :
         {Case{u8"d\u00ef r", u8"w\u00e4ve \u00fc.dll"}, Case{u8"\u03ba", u8"\u03ba\u03cd\u03bc\u03b1.dll"}}) {
        const fs::path folder(c.folder), file = folder / c.file;
        const std::u8string utf8 = file.u8string();
        const std::string path(utf8.begin(), utf8.end());
        SCOPED_TRACE(path);
        fs::remove_all(folder);
        fs::create_directories(folder);
        fs::copy_file(BEATDELAY_PATH, file);
        EXPECT_EQ(listExportedFunctions(path), std::vector<std::string>{"main"});
        {
            const SharedLibrary library = SharedLibrary::open(path);
            EXPECT_NE(library.symbol("main"), nullptr);
            EXPECT_EQ(detectPluginKind(library), PluginKind::LegacyModule);
        }
        // A missing file of such a name is named in the error as given.
        EXPECT_NE(loadErrorOf(path + "x").find(path + "x: no such file"), std::string::npos);
        fs::remove_all(folder);
    }
}

}  // namespace
