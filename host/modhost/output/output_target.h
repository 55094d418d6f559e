// OutputTarget: the place an output file's bytes go, opened before any
// work is done so that an output that cannot be created is reported at
// once, not after a long render.
//
//   "-"                   standard output (for a pipe into another tool)
//   a new or regular file written beside itself under a temporary name and
//                         renamed into place once complete, so a failed
//                         write never leaves half a file under the name
//   a link to a regular   the same for the file it points to: the target is
//   file                  replaced, the link stays
//   a device or a pipe    written through in place, never replaced (also
//   (or a link to one)    through a link): /dev/null, a FIFO, /dev/stdout,
//                         /dev/fd/N and /proc/self/fd/N of an open pipe
//                         (a shell's `>(...)`); the one that is standard
//                         output counts as "-"
//
// An existing regular file or block device is replaced only when asked
// (`overwrite`); a stream-like target (standard output, a character
// device, a FIFO) holds nothing that writing would destroy and needs no
// permission. Without `overwrite`, a file that appears at the path while
// the render runs is not replaced either: commit() leaves it and keeps the
// render under a name of its own. A terminal is refused whichever way it
// is named: a WAV file's bytes are no use on it and can upset it.
#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <string>

class OutputTarget {
public:
    // Throws CommandError(OutputExists) or CommandError(OutputFailed).
    OutputTarget(const std::string& path, bool overwrite);
    ~OutputTarget();  // an uncommitted temporary file is removed
    OutputTarget(const OutputTarget&) = delete;
    OutputTarget& operator=(const OutputTarget&) = delete;

    int fd() const { return fd_; }
    // For messages: the path as given ("standard output" for "-").
    const std::string& name() const { return name_; }
    bool toStandardOutput() const { return standardOutput_; }
    // True when the bytes go to a temporary file that commit() renames.
    bool replacesWhole() const { return !temporary_.empty(); }
    // The temporary file's path, "" when written in place.
    const std::string& temporaryPath() const { return temporary_; }

    // Throws CommandError(OutputFailed) when `bytes` will not fit in the
    // space left on the target's file system (files only).
    void checkRoom(int64_t bytes) const;
    // Puts the written file in place. Throws CommandError(OutputFailed),
    // or CommandError(OutputExists) when, without `overwrite`, a file
    // appeared at the path since the start: that file stays as it is and
    // the render is kept beside it as NAME.XXXXXX.EXT, which the message
    // names.
    void commit();
    // Drops what was written (the temporary file); a stream keeps what it got.
    void abandon();

private:
    void openThrough(const std::string& path, bool overwrite, const struct stat& info);
    // Moves the finished temporary to its final name, unless a file is there.
    void placeWithoutReplacing();

    std::string name_;
    bool overwrite_ = false;
    std::string final_;      // where the file ends up (a link's target)
    std::string temporary_;  // "" when written in place
    int fd_ = -1;
    bool standardOutput_ = false;
    bool committed_ = false;
};
