// SharedLibrary on Windows: LoadLibraryW (the path is UTF-8, utf8_path.h),
// GetProcAddress on the library's own module handle, FreeLibrary.
#include <windows.h>

#include <filesystem>
#include <string>
#include <system_error>

#include "shared_library.h"
#include "utf8_path.h"
#include "windows_text.h"

namespace {

// "error <code>: <the system's text for it>", the text without its line end
// and with the file's name where it has a "%1" ("%1 is not a valid Win32
// application."). Rationale: the text is fetched with its inserts ignored and
// "%1" replaced here, because a text with further inserts would make
// FormatMessage read arguments that this call does not have.
std::string systemErrorText(DWORD code, const std::string& path) {
    char* text = nullptr;
    const DWORD length = FormatMessageA(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code,
        MAKELANGID(LANG_NEUTRAL, SUBLANG_DEFAULT), reinterpret_cast<char*>(&text), 0, nullptr);
    std::string message = "error " + std::to_string(code);
    if (length != 0 && text != nullptr) {
        std::string reason(text, length);
        while (!reason.empty() && (reason.back() == '\n' || reason.back() == '\r' || reason.back() == ' '))
            reason.pop_back();
        for (std::size_t at = reason.find("%1"); at != std::string::npos; at = reason.find("%1", at + path.size()))
            reason.replace(at, 2, path);
        if (!reason.empty()) message += ": " + reason;
    }
    if (text != nullptr) LocalFree(text);
    return message;
}

bool hasDirectoryPart(const std::string& path) { return path.find_first_of("/\\:") != std::string::npos; }

// LoadLibrary appends ".dll" to a file name without an extension; a
// trailing dot tells it to take the name as it is.
bool hasExtension(const std::string& path) {
    const std::size_t nameStart = path.find_last_of("/\\:");
    const std::size_t dot = path.find_last_of('.');
    return dot != std::string::npos && (nameStart == std::string::npos || dot > nameStart);
}

}  // namespace

SharedLibrary SharedLibrary::open(const std::string& path) {
    std::error_code error;
    const std::filesystem::file_status status = std::filesystem::status(pathFromUtf8(path), error);
    if (!std::filesystem::exists(status)) throw LoadError(path, "no such file");
    if (!std::filesystem::is_regular_file(status)) throw LoadError(path, "not a regular file");

    // LoadLibrary searches the application's and the system's folders for a
    // bare file name; a host loads the file it was given.
    std::string loadPath = hasDirectoryPart(path) ? path : ".\\" + path;
    if (!hasExtension(loadPath)) loadPath += '.';

    // A file that is not a DLL for this architecture must fail with an error
    // code, never with a message box waiting for a user.
    DWORD previousMode = 0;
    SetThreadErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX, &previousMode);
    HMODULE module = LoadLibraryW(wideFromUtf8(loadPath).c_str());
    const DWORD code = GetLastError();
    SetThreadErrorMode(previousMode, nullptr);
    if (module == nullptr)
        throw LoadError(path, "cannot be loaded as a shared library: " + systemErrorText(code, path));
    return SharedLibrary(path, module);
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
    if (handle_ != nullptr) FreeLibrary(static_cast<HMODULE>(handle_));
    handle_ = nullptr;
}

void* SharedLibrary::symbol(const char* name) const {
    if (handle_ == nullptr) return nullptr;
    const FARPROC entry = GetProcAddress(static_cast<HMODULE>(handle_), name);
    void* address = nullptr;
    static_assert(sizeof entry == sizeof address, "function and data pointers must have one size");
    std::memcpy(&address, &entry, sizeof address);  // no function-to-object pointer cast
    return address != nullptr ? filtered(name, address) : nullptr;
}
