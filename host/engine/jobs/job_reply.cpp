#include "engine/jobs/job.h"

#ifdef _WIN32
#include <io.h>
#else
#include <unistd.h>
#endif

#include <cerrno>

void JobReply::write(const void* data, std::size_t size) {
    const char* bytes = static_cast<const char*>(data);
    while (size > 0) {
#ifdef _WIN32
        // _write takes an unsigned count; large replies go in pieces.
        const unsigned piece = size > (1u << 30) ? (1u << 30) : static_cast<unsigned>(size);
        const int n = _write(fd_, bytes, piece);
#else
        const ssize_t n = ::write(fd_, bytes, size);
#endif
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        bytes += n;
        size -= static_cast<std::size_t>(n);
    }
}
