#include "modhost/output/place_file.h"

#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

#include <cerrno>

namespace {

// The answers by which a file system says it cannot do a way at all (as
// opposed to "it exists" or a real failure).
bool unsupported(int error) { return error == EINVAL || error == ENOSYS || error == ENOTSUP || error == EOPNOTSUPP; }

int byRename(const std::string& from, const std::string& to) {
    return renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0 ? 0 : errno;
}

int byLink(const std::string& from, const std::string& to) {
    if (::link(from.c_str(), to.c_str()) != 0) return errno;
    // Both names are the finished file now; a failure to drop the old one
    // leaves a second name, not a lost file.
    (void)::unlink(from.c_str());
    return 0;
}

int byReserving(const std::string& from, const std::string& to) {
    const int fd = ::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) return errno;
    ::close(fd);
    if (::rename(from.c_str(), to.c_str()) != 0) {
        const int error = errno;
        ::unlink(to.c_str());
        return error;
    }
    return 0;
}

}  // namespace

int moveWithoutReplacing(const std::string& from, const std::string& to, NoReplaceWay first) {
    int error = 0;
    if (first == NoReplaceWay::Rename) {
        error = byRename(from, to);
        if (!unsupported(error)) return error;
    }
    if (first != NoReplaceWay::Reserve) {
        error = byLink(from, to);
        // No hard links at all: FAT says EPERM.
        if (!unsupported(error) && error != EPERM) return error;
    }
    return byReserving(from, to);
}
