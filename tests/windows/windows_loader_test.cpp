// SharedLibrary on Windows: a file that is no DLL gives the system's reason
// with the file's name, and a host loads exactly the file it names (the
// working folder for a bare name, the name as given without ".dll" added).
#include <gtest/gtest.h>

#include <string>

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

TEST(WindowsLoader, a_file_that_is_no_dll_gives_the_system_reason_and_the_name) {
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

TEST(WindowsLoader, a_bare_name_is_a_file_in_the_working_folder) {
    const ScratchFile copy("beatdelay_copy.dll");
    copy.copyFrom(BEATDELAY_PLUGIN_PATH);
    const SharedLibrary library = SharedLibrary::open(copy.name());
    EXPECT_NE(library.symbol("main"), nullptr);
    EXPECT_EQ(detectPluginKind(library), PluginKind::LegacyModule);

    // LoadLibrary would find kernel32.dll in the system folder; a host
    // loading plug-ins by name must not.
    EXPECT_NE(loadErrorOf("kernel32.dll").find("kernel32.dll: no such file"), std::string::npos);
}

TEST(WindowsLoader, a_name_without_extension_is_loaded_as_it_is) {
    // LoadLibrary appends ".dll" to such a name: "beatdelay_plain" would
    // load "beatdelay_plain.dll", a different file, or nothing.
    const ScratchFile bare("beatdelay_plain");
    bare.copyFrom(BEATDELAY_PLUGIN_PATH);
    const ScratchFile decoy("beatdelay_plain.dll");
    decoy.write("not the file that was named\n");
    const SharedLibrary library = SharedLibrary::open(bare.name());
    EXPECT_NE(library.symbol("main"), nullptr);

    const ScratchFile missing("beatdelay_absent");
    const ScratchFile suffixed("beatdelay_absent.dll");
    suffixed.copyFrom(BEATDELAY_PLUGIN_PATH);
    EXPECT_NE(loadErrorOf(missing.name()).find("beatdelay_absent: no such file"), std::string::npos);
}

}  // namespace
