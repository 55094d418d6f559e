// Why a file cannot be a plug-in, told from the file itself before any of
// its code runs, in one wording per cause for every subcommand.
//
// The loader's own message for a text file, an empty file or a library of
// the other word size is terse and differs by cause in ways a user cannot
// act on; this check names the cause and, where another build of modhost
// can load the file, which one.
#pragma once

#include <nlohmann/json.hpp>
#include <string>

#include "load_error.h"

// A LoadError with a cause a program can test ("missing", "directory",
// "empty", "text", "not-a-library", "other-word-size", "other-machine",
// "windows-dll", "not-shared", "not-a-plugin", "unreadable", "loader") and
// what to do about it ("" when nothing helps).
class LibraryRefused : public LoadError {
public:
    LibraryRefused(const std::string& path, std::string cause, const std::string& reason, std::string hint = {})
        : LoadError(path, reason), cause_(std::move(cause)), hint_(std::move(hint)) {}
    const std::string& cause() const noexcept { return cause_; }
    const std::string& hint() const noexcept { return hint_; }

private:
    std::string cause_;
    std::string hint_;
};

// What kind of file a plug-in is: a library this process loads itself, or a
// Windows DLL that runs in a bridge process under Wine (sandbox/wine_bridge.h).
enum class LibraryFormat { Elf, WindowsI686, WindowsX86_64 };

// Throws LibraryRefused when `path` cannot be a plug-in for modhost:
// missing, not a regular file, empty, text, neither ELF nor PE, an ELF file
// of another word size or machine, a PE file for neither i386 nor x86_64,
// not a shared library, or a library that exports neither generation's
// entry. Reads the file only.
LibraryFormat libraryFormat(const std::string& path);

// libraryFormat() for the commands that load the plug-in into their own
// process only: a Windows DLL is refused as well ("windows-dll").
void checkLibraryFile(const std::string& path);

// "32-bit Windows DLL (i386)", "64-bit Windows DLL (x86_64)", "ELF library".
std::string formatName(LibraryFormat format);

// The JSON report for a file that cannot be loaded:
// {"file", "loadable": false, "error": {"cause", "message", "hint"}}.
nlohmann::json loadFailureJson(const std::string& path, const std::string& cause, const std::string& message,
                               const std::string& hint);

// A LoadError's message without the "<path>: " it starts with.
std::string reasonOf(const std::string& path, const std::string& message);
