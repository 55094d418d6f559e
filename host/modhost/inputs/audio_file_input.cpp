#include "modhost/inputs/audio_file_input.h"

#include <samplerate.h>
#include <sndfile.h>

#include <algorithm>
#include <vector>

#include "engine/exit_code.h"

namespace {

[[noreturn]] void refuse(const std::string& path, const std::string& why) {
    throw CommandError(ExitCode::Usage, path + ": " + why);
}

// Reads one channel out of the interleaved frames, zeros past the end.
class ChannelReader {
public:
    ChannelReader(SNDFILE* file, int channels, int channel) : file_(file), channels_(channels), channel_(channel) {}
    ~ChannelReader() { sf_close(file_); }
    ChannelReader(const ChannelReader&) = delete;
    ChannelReader& operator=(const ChannelReader&) = delete;

    // Fills out[0..count) with the next samples; returns how many came
    // from the file (the rest are 0).
    int64_t read(float* out, int64_t count) {
        interleaved_.resize(static_cast<std::size_t>(count * channels_));
        const sf_count_t got = ended_ ? 0 : sf_readf_float(file_, interleaved_.data(), count);
        if (got < count) ended_ = true;
        for (int64_t i = 0; i < got; ++i) out[i] = interleaved_[static_cast<std::size_t>(i * channels_ + channel_)];
        std::fill(out + got, out + count, 0.0f);
        return got;
    }
    bool ended() const { return ended_; }

private:
    SNDFILE* file_;
    int channels_;
    int channel_;
    bool ended_ = false;
    std::vector<float> interleaved_;
};

class DirectSource final : public StreamSource {
public:
    explicit DirectSource(std::unique_ptr<ChannelReader> reader) : reader_(std::move(reader)) {}
    void fill(int64_t, float* out, int32_t count) override { reader_->read(out, count); }

private:
    std::unique_ptr<ChannelReader> reader_;
};

class ResampledSource final : public StreamSource {
public:
    ResampledSource(std::unique_ptr<ChannelReader> reader, double ratio, const std::string& path)
        : reader_(std::move(reader)), ratio_(ratio) {
        int error = 0;
        state_ = src_callback_new(&ResampledSource::supply, SRC_SINC_BEST_QUALITY, 1, &error, this);
        if (state_ == nullptr) refuse(path, std::string("cannot be resampled: ") + src_strerror(error));
    }
    ~ResampledSource() override { src_delete(state_); }
    ResampledSource(const ResampledSource&) = delete;
    ResampledSource& operator=(const ResampledSource&) = delete;

    void fill(int64_t, float* out, int32_t count) override {
        long done = 0;
        while (done < count) {
            const long got = src_callback_read(state_, ratio_, count - done, out + done);
            if (got <= 0) break;
            done += got;
        }
        std::fill(out + done, out + count, 0.0f);
    }

private:
    // libsamplerate asks for input as it needs it; past the file's end it
    // gets silence, so that the filter's tail drains.
    static long supply(void* self, float** data) {
        auto& me = *static_cast<ResampledSource*>(self);
        me.chunk_.resize(kChunk);
        me.reader_->read(me.chunk_.data(), kChunk);
        *data = me.chunk_.data();
        return kChunk;
    }
    static constexpr long kChunk = 4096;

    std::unique_ptr<ChannelReader> reader_;
    double ratio_;
    SRC_STATE* state_ = nullptr;
    std::vector<float> chunk_;
};

}  // namespace

AudioFileInput openAudioFileInput(const std::string& path, int channel, int renderRate, bool resample) {
    SF_INFO info{};
    SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
    if (file == nullptr) refuse(path, std::string("cannot be read as audio: ") + sf_strerror(nullptr));
    auto reader = std::make_unique<ChannelReader>(file, info.channels, channel - 1);
    if (channel < 1 || channel > info.channels)
        refuse(path, "has " + std::to_string(info.channels) + " channel(s); there is no channel " +
                         std::to_string(channel) + " (channels count from 1)");
    AudioFileInput input;
    input.fileRate = info.samplerate;
    input.channels = info.channels;
    if (info.samplerate == renderRate) {
        input.frames = info.frames;
        input.source = std::make_shared<DirectSource>(std::move(reader));
        return input;
    }
    if (!resample)
        refuse(path, "runs at " + std::to_string(info.samplerate) + " Hz and the render at " +
                         std::to_string(renderRate) + " Hz; give --resample to convert it, or --rate " +
                         std::to_string(info.samplerate));
    const double ratio = static_cast<double>(renderRate) / info.samplerate;
    input.frames = static_cast<int64_t>(static_cast<double>(info.frames) * ratio);
    input.source = std::make_shared<ResampledSource>(std::move(reader), ratio, path);
    return input;
}
