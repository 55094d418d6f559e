#include "modhost/output/output_target.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <vector>

#include "engine/exit_code.h"
#include "modhost/output/place_file.h"

namespace {

namespace fs = std::filesystem;

// The temporary's name ends in this; the six characters before it are unique.
constexpr const char* kPartial = ".partial";

[[noreturn]] void failed(const std::string& name, const std::string& why) {
    throw CommandError(ExitCode::OutputFailed, name + ": " + why);
}

std::string gigabytes(int64_t bytes) {
    char text[32];
    std::snprintf(text, sizeof text, "%.2f GB", static_cast<double>(bytes) / 1e9);
    return text;
}

// The path a chain of links ends at (the path itself when it is no link).
// A link may point to a file that does not exist yet.
fs::path finalPath(const std::string& path) {
    fs::path at = path;
    for (int hops = 0; hops < 40; ++hops) {
        std::error_code error;
        if (!fs::is_symlink(fs::symlink_status(at, error))) return at;
        const fs::path next = fs::read_symlink(at, error);
        if (error) return at;
        at = next.is_absolute() ? next : at.parent_path() / next;
    }
    throw CommandError(ExitCode::OutputFailed, path + ": too many levels of symbolic links");
}

mode_t currentUmask() {
    const mode_t mask = umask(0);
    umask(mask);
    return mask;
}

}  // namespace

OutputTarget::OutputTarget(const std::string& path, bool overwrite) : name_(path), overwrite_(overwrite) {
    if (path == "-") {
        // A WAV file's bytes are no use on a terminal and can upset it.
        if (isatty(STDOUT_FILENO) == 1)
            failed("standard output", "is a terminal; pipe it into a program or give a file name");
        standardOutput_ = true;
        name_ = "standard output";
        fd_ = STDOUT_FILENO;
        return;
    }
    if (path.empty()) failed("\"\"", "no output file named");
    // What the path names, asked of the system first: the links of
    // /proc/self/fd (behind /dev/stdout and /dev/fd/N) name a pipe
    // "pipe:[1234]", which no one can follow by hand.
    struct stat named {};
    if (::stat(path.c_str(), &named) == 0 && !S_ISREG(named.st_mode)) {
        openThrough(path, overwrite, named);
        return;
    }
    final_ = finalPath(path).string();
    struct stat info {};
    const bool exists = ::stat(final_.c_str(), &info) == 0;
    if (exists && !S_ISREG(info.st_mode)) {
        openThrough(final_, overwrite, info);
        return;
    }
    if (exists && !overwrite)
        throw CommandError(ExitCode::OutputExists, path + ": exists; give --overwrite to replace it");

    // A regular file, new or replaced: a temporary beside the final one,
    // on the same file system, so that the rename is atomic.
    const fs::path final = final_;
    const fs::path folder = final.has_parent_path() ? final.parent_path() : fs::path(".");
    // Appended, not "." + name: GCC 12 warns falsely (-Wrestrict) on that.
    std::string hidden = ".";
    hidden.append(final.filename().string()).append(".XXXXXX").append(kPartial);
    const std::string pattern = (folder / hidden).string();
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    fd_ = mkstemps(buffer.data(), static_cast<int>(std::strlen(kPartial)));
    if (fd_ < 0) failed(path, std::string("cannot create a file in ") + folder.string() + ": " + std::strerror(errno));
    temporary_ = buffer.data();
    // The file gets the mode a new file would get, or keeps the one it had.
    const mode_t mode = exists ? (info.st_mode & 07777) : (0666 & ~currentUmask());
    (void)fchmod(fd_, mode);
}

// Devices, pipes and the like are written through, never replaced.
void OutputTarget::openThrough(const std::string& path, bool overwrite, const struct stat& info) {
    if (S_ISDIR(info.st_mode)) failed(name_, "a directory; name a file to write");
    const bool stream = S_ISCHR(info.st_mode) || S_ISFIFO(info.st_mode) || S_ISSOCK(info.st_mode);
    if (!stream && !overwrite)
        throw CommandError(ExitCode::OutputExists, name_ + ": exists; give --overwrite to replace it");
    // Standard output by another name (/dev/stdout) is standard output:
    // the summary must not go into the WAV.
    struct stat out {};
    if (::fstat(STDOUT_FILENO, &out) == 0 && out.st_dev == info.st_dev && out.st_ino == info.st_ino &&
        (out.st_mode & S_IFMT) == (info.st_mode & S_IFMT)) {
        if (isatty(STDOUT_FILENO) == 1) failed(name_, "a terminal; pipe it into a program or give a file name");
        standardOutput_ = true;
        fd_ = STDOUT_FILENO;
        return;
    }
    if (S_ISSOCK(info.st_mode))
        failed(name_, "a socket, which cannot be opened by its name; give -o - with standard output on it");
    fd_ = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
    if (fd_ < 0) failed(name_, std::strerror(errno));
    if (isatty(fd_) == 1) {
        ::close(fd_);
        fd_ = -1;
        failed(name_, "a terminal; pipe it into a program or give a file name");
    }
}

OutputTarget::~OutputTarget() {
    if (!committed_) abandon();
}

void OutputTarget::checkRoom(int64_t bytes) const {
    if (!replacesWhole()) return;
    struct statvfs space {};
    if (fstatvfs(fd_, &space) != 0) return;
    const auto free = static_cast<int64_t>(space.f_bavail) * static_cast<int64_t>(space.f_frsize);
    if (bytes > free)
        failed(name_, "needs " + gigabytes(bytes) + " but only " + gigabytes(free) + " are free on its file system");
}

void OutputTarget::commit() {
    committed_ = true;
    if (standardOutput_) return;
    const int fd = fd_;
    fd_ = -1;
    if (::close(fd) != 0 && !temporary_.empty()) {
        const std::string why = std::strerror(errno);
        ::unlink(temporary_.c_str());
        failed(name_, "writing failed: " + why);
    }
    if (temporary_.empty()) return;
    if (!overwrite_) {
        placeWithoutReplacing();
        return;
    }
    if (::rename(temporary_.c_str(), final_.c_str()) != 0) {
        const std::string why = std::strerror(errno);
        ::unlink(temporary_.c_str());
        failed(name_, why);
    }
}

void OutputTarget::placeWithoutReplacing() {
    const int error = moveWithoutReplacing(temporary_, final_);
    if (error == 0) return;
    if (error != EEXIST) {
        ::unlink(temporary_.c_str());
        failed(name_, std::strerror(error));
    }
    // Kept where it is found and played as what it is: the final name
    // with the temporary's unique part ("take.x3Fq9a.wav").
    const fs::path final = final_;
    const std::size_t uniqueAt = temporary_.size() - std::strlen(kPartial) - 6;
    const fs::path kept = final.parent_path() /
                          (final.stem().string() + "." + temporary_.substr(uniqueAt, 6) + final.extension().string());
    std::string keptName = kept.string();
    if (moveWithoutReplacing(temporary_, keptName) != 0) keptName = temporary_;
    throw CommandError(ExitCode::OutputExists, name_ +
                                                   ": a file appeared there while rendering and is left as it is "
                                                   "(give --overwrite to replace it); the render is kept as " +
                                                   keptName);
}

void OutputTarget::abandon() {
    committed_ = true;
    if (standardOutput_) return;
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    if (!temporary_.empty()) ::unlink(temporary_.c_str());
}
