// SharedLibrary on ELF systems: dlopen, dlsym on the library's own handle,
// dlclose.
#include <dlfcn.h>

#include <filesystem>
#include <system_error>

#include "shared_library.h"

SharedLibrary SharedLibrary::open(const std::string& path) {
    std::error_code error;
    const std::filesystem::file_status status = std::filesystem::status(path, error);
    if (!std::filesystem::exists(status)) throw LoadError(path, "no such file");
    if (!std::filesystem::is_regular_file(status)) throw LoadError(path, "not a regular file");

    // dlopen searches the system's library folders for a bare file name;
    // a host loads the file it was given.
    const std::string loadPath = path.find('/') == std::string::npos ? "./" + path : path;
    dlerror();
    void* handle = dlopen(loadPath.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
        const char* reason = dlerror();
        throw LoadError(path, std::string("cannot be loaded as a shared library: ") +
                                  (reason != nullptr ? reason : "unknown reason"));
    }
    return SharedLibrary(path, handle);
}

SharedLibrary::SharedLibrary(SharedLibrary&& other) noexcept
    : path_(std::move(other.path_)), handle_(std::exchange(other.handle_, nullptr)) {}

SharedLibrary& SharedLibrary::operator=(SharedLibrary&& other) noexcept {
    if (this != &other) {
        release();
        path_ = std::move(other.path_);
        handle_ = std::exchange(other.handle_, nullptr);
    }
    return *this;
}

SharedLibrary::~SharedLibrary() { release(); }

void SharedLibrary::release() noexcept {
    if (handle_ != nullptr) dlclose(handle_);
    handle_ = nullptr;
}

void* SharedLibrary::symbol(const char* name) const {
    if (handle_ == nullptr) return nullptr;
    void* address = dlsym(handle_, name);
    return address != nullptr ? filtered(name, address) : nullptr;
}
