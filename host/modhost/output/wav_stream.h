// WavStream: a 32-bit float WAV file written front to back onto a file
// descriptor, whether a file, a device or a pipe.
//
// The length is known before the first sample, so the header is final
// from the start and nothing is ever rewritten: that is what lets a WAV go
// into a pipe, and keeps memory bounded for any length. Both the header and
// the samples come from libsndfile: the header from a dry run of its WAV
// writer told the final length, the samples from its raw float writer.
// Data that would not fit the WAV format's 32-bit sizes (4 GiB) is written
// as RF64, the 64-bit form readers of long recordings take.
#pragma once

#include <sndfile.h>

#include <cstdint>
#include <string>
#include <vector>

#include "engine/render/sample_sink.h"

// The header of a float WAV file holding exactly `frames` frames (RF64
// when the sizes need it); the samples follow it directly.
std::vector<unsigned char> floatWavHeader(int channels, int sampleRate, int64_t frames);
// True when `frames` of `channels` need RF64.
bool needsRf64(int channels, int64_t frames);

class WavStream final : public SampleSink {
public:
    // Writes the header at once. `name` is for messages. The descriptor is
    // not closed. Throws CommandError(OutputFailed).
    WavStream(int fd, std::string name, int channels, int sampleRate, int64_t frames);
    ~WavStream() override;
    WavStream(const WavStream&) = delete;
    WavStream& operator=(const WavStream&) = delete;

    void write(const float* const* channels, int32_t count) override;
    // Throws CommandError(OutputFailed) when fewer frames arrived than
    // promised, or writing failed.
    void finish() override;

    // The file's whole size in bytes, header included.
    int64_t totalBytes() const { return totalBytes_; }
    // The size of the header, which the samples follow.
    int64_t headerBytes() const { return headerBytes_; }

    struct Output;  // the descriptor behind libsndfile's virtual IO

private:
    void flush();
    [[noreturn]] void fail(const std::string& what);

    std::string name_;
    int channels_;
    int64_t frames_;
    int64_t written_ = 0;
    int64_t totalBytes_ = 0;
    int64_t headerBytes_ = 0;
    Output* output_ = nullptr;
    SNDFILE* raw_ = nullptr;
    std::vector<float> interleaved_;
};
