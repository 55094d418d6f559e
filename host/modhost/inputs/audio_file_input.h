// A channel of an audio file (WAV, or anything else libsndfile reads) as a
// stream input: --input Sync=master.wav:1.
//
// The file is read as the render goes, a block at a time. Its sample rate
// must be the render's, unless resampling was asked for (libsamplerate,
// best sinc quality): a silent conversion would change the pitch or the
// timing of what the file holds. Past the file's end the input is 0.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "engine/render/stream_source.h"

struct AudioFileInput {
    std::shared_ptr<StreamSource> source;
    int64_t frames = 0;  // the file's length, in samples at the render's rate
    int fileRate = 0;
    int channels = 0;
};

// `channel` counts from 1. Throws CommandError(Usage) naming the file for a
// file that cannot be read, a channel it lacks, or a rate that differs from
// `renderRate` without `resample`.
AudioFileInput openAudioFileInput(const std::string& path, int channel, int renderRate, bool resample);
