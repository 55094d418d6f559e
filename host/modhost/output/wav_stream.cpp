#include "modhost/output/wav_stream.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>

#include "engine/exit_code.h"

namespace {

constexpr int64_t kBytesPerSample = 4;

// A file that is never stored: libsndfile's WAV writer writes its header
// into it, the length it asks for is the final one, and the bytes at the
// front are kept.
struct HeaderCapture {
    std::vector<unsigned char> front;  // bytes written below kKept
    int64_t position = 0;
    int64_t length = 0;       // what get_filelen reports
    int64_t finalLength = 0;  // set once the header size is known
    static constexpr int64_t kKept = 1 << 16;
};

sf_count_t captureLength(void* data) {
    auto* c = static_cast<HeaderCapture*>(data);
    return c->finalLength > 0 ? c->finalLength : c->length;
}

sf_count_t captureSeek(sf_count_t offset, int whence, void* data) {
    auto* c = static_cast<HeaderCapture*>(data);
    const int64_t base = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? c->position : captureLength(data);
    c->position = std::max<int64_t>(0, base + offset);
    return c->position;
}

sf_count_t captureRead(void*, sf_count_t, void*) { return 0; }

sf_count_t captureWrite(const void* bytes, sf_count_t count, void* data) {
    auto* c = static_cast<HeaderCapture*>(data);
    const auto* from = static_cast<const unsigned char*>(bytes);
    for (sf_count_t i = 0; i < count && c->position + i < HeaderCapture::kKept; ++i) {
        const auto at = static_cast<std::size_t>(c->position + i);
        if (c->front.size() <= at) c->front.resize(at + 1);
        c->front[at] = from[i];
    }
    c->position += count;
    c->length = std::max(c->length, c->position);
    return count;
}

sf_count_t captureTell(void* data) { return static_cast<HeaderCapture*>(data)->position; }

}  // namespace

// The real output: bytes go to the descriptor in order, through a buffer
// so a small block is not a system call of its own.
struct WavStream::Output {
    explicit Output(int descriptor) : fd(descriptor) {}
    int fd;
    int64_t position = 0;
    int error = 0;  // errno of the first failed write
    std::vector<unsigned char> buffer;

    bool flush() {
        std::size_t done = 0;
        while (done < buffer.size() && error == 0) {
            const ssize_t n = ::write(fd, buffer.data() + done, buffer.size() - done);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0)
                error = n < 0 ? errno : EIO;
            else
                done += static_cast<std::size_t>(n);
        }
        buffer.clear();
        return error == 0;
    }
    void append(const void* bytes, std::size_t count) {
        const auto* from = static_cast<const unsigned char*>(bytes);
        buffer.insert(buffer.end(), from, from + count);
        position += static_cast<int64_t>(count);
        if (buffer.size() >= (1u << 16)) flush();
    }
};

namespace {

sf_count_t outputLength(void* data) { return static_cast<WavStream::Output*>(data)->position; }
// The raw writer never needs to go back; a seek just reports the position.
sf_count_t outputSeek(sf_count_t, int, void* data) { return static_cast<WavStream::Output*>(data)->position; }
sf_count_t outputRead(void*, sf_count_t, void*) { return 0; }
sf_count_t outputWrite(const void* bytes, sf_count_t count, void* data) {
    auto* out = static_cast<WavStream::Output*>(data);
    if (out->error != 0) return 0;
    out->append(bytes, static_cast<std::size_t>(count));
    return out->error == 0 ? count : 0;
}
sf_count_t outputTell(void* data) { return static_cast<WavStream::Output*>(data)->position; }

// Where the writer keeps a peak chunk anyway (its RF64 writer does), the
// chunk becomes a JUNK chunk of the same size, which every reader skips:
// peaks of 0 would be false.
void blankPeakChunk(std::vector<unsigned char>& header) {
    std::size_t at = 12;  // after "RIFF"/"RF64", the size and "WAVE"
    while (at + 8 <= header.size()) {
        const uint32_t size = static_cast<uint32_t>(header[at + 4]) | static_cast<uint32_t>(header[at + 5]) << 8 |
                              static_cast<uint32_t>(header[at + 6]) << 16 | static_cast<uint32_t>(header[at + 7]) << 24;
        if (std::memcmp(&header[at], "data", 4) == 0) return;
        if (std::memcmp(&header[at], "PEAK", 4) == 0) std::memcpy(&header[at], "JUNK", 4);
        at += 8 + static_cast<std::size_t>(size) + (size & 1u);
    }
}

std::vector<unsigned char> headerFor(int format, int channels, int sampleRate, int64_t frames) {
    HeaderCapture capture;
    SF_VIRTUAL_IO io{captureLength, captureSeek, captureRead, captureWrite, captureTell};
    SF_INFO info{};
    info.samplerate = sampleRate;
    info.channels = channels;
    info.format = format | SF_FORMAT_FLOAT;
    SNDFILE* file = sf_open_virtual(&io, SFM_WRITE, &info, &capture);
    if (file == nullptr) throw CommandError(ExitCode::Internal, std::string("WAV header: ") + sf_strerror(nullptr));
    // A peak chunk holds the peaks of the data, which the dry run has not got.
    const bool peakLeftOut = sf_command(file, SFC_SET_ADD_PEAK_CHUNK, nullptr, SF_FALSE) == SF_TRUE;
    const int64_t headerSize = capture.position;
    // As if every sample had been written: only the last frame is, at its
    // place, so that the writer counts them all and sizes the header for
    // them at close (the capture keeps no bytes that far out).
    capture.finalLength = headerSize + frames * channels * kBytesPerSample;
    if (frames > 0) {
        const std::vector<float> last(static_cast<std::size_t>(channels), 0.0f);
        if (sf_seek(file, frames - 1, SEEK_SET) != frames - 1 || sf_writef_float(file, last.data(), 1) != 1) {
            sf_close(file);
            throw CommandError(ExitCode::Internal, "WAV header: libsndfile could not size it");
        }
    }
    sf_close(file);
    if (headerSize <= 0 || static_cast<int64_t>(capture.front.size()) < headerSize)
        throw CommandError(ExitCode::Internal, "WAV header: libsndfile wrote no header");
    capture.front.resize(static_cast<std::size_t>(headerSize));
    if (!peakLeftOut) blankPeakChunk(capture.front);
    return capture.front;
}

}  // namespace

bool needsRf64(int channels, int64_t frames) {
    // The RIFF size (file length less 8) is 32 bits; leave room for the
    // header, which is well under 4 KiB.
    return frames * channels * kBytesPerSample > int64_t{0xFFFFFFFF} - 4096;
}

std::vector<unsigned char> floatWavHeader(int channels, int sampleRate, int64_t frames) {
    return headerFor(needsRf64(channels, frames) ? SF_FORMAT_RF64 : SF_FORMAT_WAV, channels, sampleRate, frames);
}

WavStream::WavStream(int fd, std::string name, int channels, int sampleRate, int64_t frames)
    : name_(std::move(name)), channels_(channels), frames_(frames) {
    const std::vector<unsigned char> header = floatWavHeader(channels, sampleRate, frames);
    headerBytes_ = static_cast<int64_t>(header.size());
    totalBytes_ = headerBytes_ + frames * channels * kBytesPerSample;
    output_ = new Output(fd);
    output_->append(header.data(), header.size());
    SF_VIRTUAL_IO io{outputLength, outputSeek, outputRead, outputWrite, outputTell};
    SF_INFO info{};
    info.samplerate = sampleRate;
    info.channels = channels;
    info.format = SF_FORMAT_RAW | SF_FORMAT_FLOAT | SF_ENDIAN_LITTLE;
    raw_ = sf_open_virtual(&io, SFM_WRITE, &info, output_);
    if (raw_ == nullptr) fail(sf_strerror(nullptr));
}

WavStream::~WavStream() {
    if (raw_ != nullptr) sf_close(raw_);
    delete output_;
}

void WavStream::fail(const std::string& what) {
    throw CommandError(ExitCode::OutputFailed, name_ + ": writing failed: " + what);
}

void WavStream::write(const float* const* channels, int32_t count) {
    if (count <= 0) return;
    if (written_ + count > frames_) count = static_cast<int32_t>(frames_ - written_);
    interleaved_.resize(static_cast<std::size_t>(count) * static_cast<std::size_t>(channels_));
    for (int32_t i = 0; i < count; ++i)
        for (int c = 0; c < channels_; ++c)
            interleaved_[static_cast<std::size_t>(i) * static_cast<std::size_t>(channels_) +
                         static_cast<std::size_t>(c)] = channels[c][i];
    const sf_count_t done = sf_writef_float(raw_, interleaved_.data(), count);
    if (output_->error != 0) fail(std::strerror(output_->error));
    if (done != count) fail(sf_strerror(raw_));
    written_ += count;
}

void WavStream::finish() {
    if (raw_ != nullptr) {
        sf_close(raw_);
        raw_ = nullptr;
    }
    if (!output_->flush()) fail(std::strerror(output_->error));
    if (written_ != frames_)
        fail("only " + std::to_string(written_) + " of " + std::to_string(frames_) + " frames arrived");
}
