// SampleGain: passes blocks on to another sink with every sample
// multiplied by one factor (--gain), into a buffer of its own: the
// plug-in's buffers are not the host's to change.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/render/sample_sink.h"

class SampleGain final : public SampleSink {
public:
    SampleGain(SampleSink& next, std::size_t channels, float factor)
        : next_(next), factor_(factor), scaled_(channels), pointers_(channels) {}

    void write(const float* const* channels, int32_t count) override {
        for (std::size_t c = 0; c < scaled_.size(); ++c) {
            scaled_[c].resize(static_cast<std::size_t>(count));
            for (int32_t i = 0; i < count; ++i) scaled_[c][static_cast<std::size_t>(i)] = channels[c][i] * factor_;
            pointers_[c] = scaled_[c].data();
        }
        next_.write(pointers_.data(), count);
    }
    void finish() override { next_.finish(); }

private:
    SampleSink& next_;
    float factor_;
    std::vector<std::vector<float>> scaled_;
    std::vector<const float*> pointers_;
};
