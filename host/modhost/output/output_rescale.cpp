#include "modhost/output/output_rescale.h"

#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <vector>

#include "engine/exit_code.h"
#include "modhost/terminal/progress_bar.h"

namespace {

// WAV samples are little-endian, read and written as the machine's floats.
static_assert(std::endian::native == std::endian::little, "the second pass takes WAV floats as they are");

[[noreturn]] void failed(const std::string& name, const std::string& why) {
    throw CommandError(ExitCode::OutputFailed, name + ": " + why);
}

// All `count` bytes at `offset`; false at the end of the file.
bool readAll(int fd, unsigned char* to, std::size_t count, int64_t offset) {
    while (count > 0) {
        const ssize_t n = ::pread(fd, to, count, static_cast<off_t>(offset));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        to += n;
        count -= static_cast<std::size_t>(n);
        offset += n;
    }
    return true;
}

// All `count` bytes, at `offset` when it is not negative, else where the
// descriptor stands (a stream). Returns errno, 0 when done.
int writeAll(int fd, const unsigned char* from, std::size_t count, int64_t offset) {
    while (count > 0) {
        const ssize_t n =
            offset >= 0 ? ::pwrite(fd, from, count, static_cast<off_t>(offset)) : ::write(fd, from, count);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return n < 0 ? errno : EIO;
        from += n;
        count -= static_cast<std::size_t>(n);
        if (offset >= 0) offset += n;
    }
    return 0;
}

}  // namespace

ScratchFile::ScratchFile(int64_t bytes) {
    std::error_code error;
    const std::filesystem::path folder = std::filesystem::temp_directory_path(error);
    std::string pattern = (error ? std::filesystem::path("/tmp") : folder) / "modhost-normalize.XXXXXX";
    fd_ = mkstemp(pattern.data());
    if (fd_ < 0) failed("--normalize", "cannot create a scratch file in " + pattern + ": " + std::strerror(errno));
    ::unlink(pattern.c_str());
    struct statvfs space {};
    if (fstatvfs(fd_, &space) != 0) return;
    const auto free = static_cast<int64_t>(space.f_bavail) * static_cast<int64_t>(space.f_frsize);
    if (bytes > free)
        failed("--normalize", "needs a scratch file of " + std::to_string(bytes) + " bytes for a stream, but only " +
                                  std::to_string(free) + " are free in " + pattern.substr(0, pattern.rfind('/')) +
                                  " (set TMPDIR, or write to a file)");
}

ScratchFile::~ScratchFile() {
    if (fd_ >= 0) ::close(fd_);
}

void rescaleWav(int from, int to, const std::string& name, int64_t headerBytes, int64_t samples, float factor) {
    const bool inPlace = from == to;
    std::vector<unsigned char> bytes(static_cast<std::size_t>(headerBytes));
    if (!inPlace) {
        if (!readAll(from, bytes.data(), bytes.size(), 0)) failed(name, "the scratch file is short");
        if (const int error = writeAll(to, bytes.data(), bytes.size(), -1)) failed(name, std::strerror(error));
    }
    constexpr int64_t kChunk = 1 << 16;  // samples
    bytes.resize(kChunk * sizeof(float));
    std::vector<float> values(kChunk);
    ProgressBar bar("normalizing");
    for (int64_t done = 0; done < samples;) {
        const int64_t count = std::min(kChunk, samples - done);
        const std::size_t size = static_cast<std::size_t>(count) * sizeof(float);
        const int64_t offset = headerBytes + done * static_cast<int64_t>(sizeof(float));
        if (!readAll(from, bytes.data(), size, offset)) failed(name, "the rendered file is short");
        std::memcpy(values.data(), bytes.data(), size);
        for (int64_t i = 0; i < count; ++i) values[static_cast<std::size_t>(i)] *= factor;
        std::memcpy(bytes.data(), values.data(), size);
        if (const int error = writeAll(to, bytes.data(), size, inPlace ? offset : -1))
            failed(name, std::string("writing failed: ") + std::strerror(error));
        done += count;
        bar.update(done, samples);
    }
    bar.finish();
}
