#include "modhost/compare/wav_diff.h"

#include <sndfile.h>

#include <cmath>
#include <cstring>
#include <sstream>

#include "engine/exit_code.h"

namespace {

std::string formatName(int format) {
    switch (format & SF_FORMAT_SUBMASK) {
    case SF_FORMAT_FLOAT: return "32-bit float";
    case SF_FORMAT_DOUBLE: return "64-bit float";
    case SF_FORMAT_PCM_16: return "16-bit PCM";
    case SF_FORMAT_PCM_24: return "24-bit PCM";
    case SF_FORMAT_PCM_32: return "32-bit PCM";
    case SF_FORMAT_PCM_U8:
    case SF_FORMAT_PCM_S8: return "8-bit PCM";
    default: return "format 0x" + (std::ostringstream() << std::hex << format).str();
    }
}

class AudioReader {
public:
    explicit AudioReader(const std::string& path) {
        file_ = sf_open(path.c_str(), SFM_READ, &info_);
        if (file_ == nullptr)
            throw CommandError(ExitCode::Usage, path + ": cannot be read as audio: " + sf_strerror(nullptr));
    }
    ~AudioReader() { sf_close(file_); }
    AudioReader(const AudioReader&) = delete;
    AudioReader& operator=(const AudioReader&) = delete;

    AudioShape shape() const { return {info_.samplerate, info_.channels, info_.frames, formatName(info_.format)}; }
    // Up to `frames` interleaved frames; returns how many came.
    int64_t read(std::vector<float>& into, int64_t frames) {
        into.resize(static_cast<std::size_t>(frames * info_.channels));
        return sf_readf_float(file_, into.data(), frames);
    }

private:
    SF_INFO info_{};
    SNDFILE* file_ = nullptr;
};

uint32_t bitsOf(float value) {
    uint32_t bits = 0;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}

}  // namespace

std::string decibels(double level) {
    if (level <= 0.0) return "-inf dB";
    std::ostringstream text;
    text.precision(1);
    const double db = 20.0 * std::log10(level);
    text << std::fixed << (std::abs(db) < 0.05 ? 0.0 : db) << " dB";  // no "-0.0"
    return text.str();
}

WavComparison compareWavFiles(const std::string& pathA, const std::string& pathB) {
    AudioReader a(pathA), b(pathB);
    WavComparison result;
    result.a = a.shape();
    result.b = b.shape();
    if (result.a.rate != result.b.rate)
        result.shapeDifferences.push_back("the rates differ: " + std::to_string(result.a.rate) + " Hz and " +
                                          std::to_string(result.b.rate) + " Hz");
    if (result.a.channels != result.b.channels) {
        result.shapeDifferences.push_back("the channel counts differ: " + std::to_string(result.a.channels) + " and " +
                                          std::to_string(result.b.channels));
        return result;
    }
    if (result.a.frames != result.b.frames)
        result.shapeDifferences.push_back("the lengths differ: " + std::to_string(result.a.frames) + " and " +
                                          std::to_string(result.b.frames) + " frames (compared over the shorter)");

    const int channels = result.a.channels;
    const int64_t frames = std::min(result.a.frames, result.b.frames);
    constexpr int64_t kChunk = 16384;
    std::vector<float> blockA, blockB;
    for (int64_t done = 0; done < frames;) {
        const int64_t want = std::min(kChunk, frames - done);
        const int64_t got = std::min(a.read(blockA, want), b.read(blockB, want));
        if (got <= 0) break;
        for (int64_t f = 0; f < got; ++f) {
            for (int c = 0; c < channels; ++c) {
                const auto i = static_cast<std::size_t>(f * channels + c);
                const float x = blockA[i], y = blockB[i];
                if (std::isfinite(x)) result.peakA = std::max(result.peakA, std::abs(static_cast<double>(x)));
                ++result.comparedSamples;
                if (bitsOf(x) == bitsOf(y)) continue;
                ++result.differingSamples;
                const SampleAt here{done + f, c + 1, x, y};
                if (!result.first) result.first = here;
                if (!std::isfinite(x) || !std::isfinite(y)) {
                    ++result.nonFiniteDifferences;
                    continue;
                }
                const double difference = std::abs(static_cast<double>(x) - static_cast<double>(y));
                if (!result.largest || difference > result.largestDifference) {
                    result.largest = here;
                    result.largestDifference = difference;
                }
            }
        }
        done += got;
    }
    return result;
}
