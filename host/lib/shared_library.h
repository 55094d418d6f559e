// SharedLibrary: one plug-in file loaded into this process.
//
// The host loads a plug-in by path and resolves its exports from the
// library's OWN handle only. Rationale: a symbol search through the global
// scope would find "main" in the host program itself, or an export of some
// other plug-in loaded earlier. On ELF the library is opened with
// RTLD_NOW | RTLD_LOCAL: every undefined symbol must resolve at load time,
// and nothing it exports becomes visible to libraries loaded later.
//
// The platform part is this one small interface: shared_library_posix.cpp
// (dlopen/dlsym/dlclose) or shared_library_windows.cpp, chosen by the build.
#pragma once

#include <cstring>
#include <string>
#include <utility>

#include "load_error.h"

class SharedLibrary {
public:
    // Loads the file at `path`. A path without a directory part is taken as
    // relative to the working directory, never searched for in the system's
    // library folders. Throws LoadError naming the file: missing file, not a
    // regular file, or the loader's own reason (not a shared library, wrong
    // architecture, unresolved symbol...).
    static SharedLibrary open(const std::string& path);

    SharedLibrary(SharedLibrary&& other) noexcept;
    SharedLibrary& operator=(SharedLibrary&& other) noexcept;
    SharedLibrary(const SharedLibrary&) = delete;
    SharedLibrary& operator=(const SharedLibrary&) = delete;
    // Unloads the library. Every instance made from it MUST be closed first:
    // its code and static texts go away with it.
    ~SharedLibrary();

    // Address of the export `name` of this library, or null when it has none
    // (passed through the symbol filter when one is set).
    void* symbol(const char* name) const;

    // A process-wide filter every resolved export goes through: it gets the
    // name and the library's address and returns the address the host is
    // to call. Null (the default) passes addresses through. Rationale: a
    // tracer puts itself between host and plug-in here, at the one place
    // every entry is resolved, without any host code knowing of it.
    using SymbolFilter = void* (*)(const char* name, void* address);
    static void setSymbolFilter(SymbolFilter filter) noexcept { symbolFilter_ = filter; }

    // The export `name` as a function pointer of type F, or null.
    template <typename F>
    F function(const char* name) const {
        static_assert(sizeof(F) == sizeof(void*), "function and data pointers must have one size");
        void* address = symbol(name);
        F entry = nullptr;
        std::memcpy(&entry, &address, sizeof entry);  // no object-to-function pointer cast
        return entry;
    }

    // The path as given to open.
    const std::string& path() const noexcept { return path_; }

private:
    SharedLibrary(std::string path, void* handle) noexcept : path_(std::move(path)), handle_(handle) {}
    void release() noexcept;

    static void* filtered(const char* name, void* address) {
        return symbolFilter_ != nullptr ? symbolFilter_(name, address) : address;
    }

    std::string path_;
    void* handle_ = nullptr;  // dlopen handle, or the HMODULE on Windows
    inline static SymbolFilter symbolFilter_ = nullptr;
};
