#include "modhost/output/writable_check.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <vector>

#include "engine/exit_code.h"

namespace {

namespace fs = std::filesystem;

[[noreturn]] void refuse(const std::string& option, const std::string& path, const std::string& why) {
    throw CommandError(ExitCode::OutputFailed, path + ": cannot be written (" + option + "): " + why);
}

// Makes and removes a folder named like PLACE/.modhost-probe-XXXXXX: the
// system's answer to "may a file or folder be made here?". "" when it may.
std::string probeFolder(const fs::path& place) {
    std::string pattern = (place / ".modhost-probe-XXXXXX").string();
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    if (mkdtemp(buffer.data()) == nullptr) return std::strerror(errno);
    ::rmdir(buffer.data());
    return "";
}

// The nearest folder of `path` (itself included) that exists, or is at
// least an entry (a dangling link).
fs::path nearestExisting(const fs::path& path) {
    fs::path at = path;
    while (true) {
        std::error_code error;
        if (fs::exists(fs::symlink_status(at, error))) return at;
        const fs::path parent = at.parent_path();
        if (parent.empty()) return ".";
        if (parent == at) return at;
        at = parent;
    }
}

}  // namespace

void requireWritableFile(const std::string& option, const std::string& path) {
    if (path.empty()) refuse(option, "\"\"", "no file named");
    struct stat info {};
    if (::stat(path.c_str(), &info) == 0) {
        if (S_ISDIR(info.st_mode)) refuse(option, path, "a directory; name a file to write");
        // Opened as it will be written, but not truncated: the old report
        // stays until the new one is written. O_NONBLOCK: a FIFO without a
        // reader answers at once instead of waiting.
        const int fd = ::open(path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0) refuse(option, path, std::strerror(errno));
        ::close(fd);
        return;
    }
    if (errno != ENOENT) refuse(option, path, std::strerror(errno));
    // A new file: its folder must exist and take new files.
    const fs::path folder = fs::path(path).has_parent_path() ? fs::path(path).parent_path() : fs::path(".");
    struct stat folderInfo {};
    if (::stat(folder.c_str(), &folderInfo) != 0)
        refuse(option, path, "its folder " + folder.string() + ": " + std::strerror(errno));
    if (!S_ISDIR(folderInfo.st_mode)) refuse(option, path, folder.string() + " is not a directory");
    if (const std::string why = probeFolder(folder); !why.empty())
        refuse(option, path, "cannot create a file in " + folder.string() + ": " + why);
}

void requireWritableFolder(const std::string& option, const std::string& path) {
    if (path.empty()) refuse(option, "\"\"", "no folder named");
    const fs::path existing = nearestExisting(path);
    struct stat info {};
    if (::stat(existing.c_str(), &info) != 0) refuse(option, path, existing.string() + ": " + std::strerror(errno));
    if (!S_ISDIR(info.st_mode))
        refuse(option, path,
               existing == fs::path(path) ? "not a directory" : existing.string() + " is not a directory");
    if (const std::string why = probeFolder(existing); !why.empty())
        refuse(option, path,
               (existing == fs::path(path) ? "cannot create a file in it: "
                                           : "cannot create a folder in " + existing.string() + ": ") +
                   why);
}
