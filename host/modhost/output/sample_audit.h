// SampleAudit: passes blocks on to another sink and counts, per channel,
// the samples that are not finite (NaN or infinite), which no player or
// later tool can use: a render that produced them is reported, not passed
// off as fine. It also finds each channel's peak, the largest magnitude of
// its finite samples: above 1.0 (0 dBFS) a player clips it.
#pragma once

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/render/sample_sink.h"

class SampleAudit final : public SampleSink {
public:
    struct Channel {
        int64_t nonFinite = 0;
        int64_t first = -1;  // frame of the first, -1 when none
        float firstValue = 0.0f;
        float peak = 0.0f;    // largest |sample| of the finite ones
        int64_t peakAt = -1;  // frame of its first occurrence, -1 when none
    };

    SampleAudit(SampleSink& next, std::size_t channels) : next_(next), channels_(channels) {}

    void write(const float* const* channels, int32_t count) override {
        for (std::size_t c = 0; c < channels_.size(); ++c) {
            Channel& seen = channels_[c];
            for (int32_t i = 0; i < count; ++i) {
                const float magnitude = std::fabs(channels[c][i]);
                if (magnitude > seen.peak && std::isfinite(magnitude)) {
                    seen.peak = magnitude;
                    seen.peakAt = frames_ + i;
                }
                if (std::isfinite(channels[c][i])) continue;
                if (seen.nonFinite++ == 0) {
                    seen.first = frames_ + i;
                    seen.firstValue = channels[c][i];
                }
            }
        }
        frames_ += count;
        next_.write(channels, count);
    }
    void finish() override { next_.finish(); }

    const std::vector<Channel>& channels() const { return channels_; }
    int64_t frames() const { return frames_; }

private:
    SampleSink& next_;
    std::vector<Channel> channels_;
    int64_t frames_ = 0;
};
