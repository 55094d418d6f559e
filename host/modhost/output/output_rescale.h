// The second pass of --normalize (output_level.h): the samples of a
// finished float WAV, all multiplied by one factor. For a regular output
// it works in place on the temporary file that becomes the output, so the
// disk holds one copy. A stream (standard output, a pipe, a device) cannot
// be read back: the render goes to a scratch file first and reaches the
// stream only once scaled, so its reader waits for the whole render before
// the first byte, and the scratch file needs the render's size on disk.
#pragma once

#include <cstdint>
#include <string>

// An unnamed file in the temporary folder ($TMPDIR, else /tmp), gone when
// closed, whatever ends the program.
class ScratchFile {
public:
    // Throws CommandError(OutputFailed) when it cannot be made or `bytes`
    // will not fit in the space left there.
    explicit ScratchFile(int64_t bytes);
    ~ScratchFile();
    ScratchFile(const ScratchFile&) = delete;
    ScratchFile& operator=(const ScratchFile&) = delete;

    int fd() const { return fd_; }

private:
    int fd_ = -1;
};

// Multiplies the `samples` 32-bit float samples that follow the first
// `headerBytes` bytes of the WAV in `from` by `factor`: in place when `to`
// is `from`, else the header and the scaled samples go to `to` front to
// back. `name` is the output's, for messages. Throws
// CommandError(OutputFailed).
void rescaleWav(int from, int to, const std::string& name, int64_t headerBytes, int64_t samples, float factor);
