// Comparing two audio files sample by sample, to the bit: the files are
// read as floats (libsndfile) a block at a time, so files of any length
// compare in bounded memory.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

struct AudioShape {
    int rate = 0;
    int channels = 0;
    int64_t frames = 0;
    std::string format;  // "32-bit float", "16-bit PCM"...
};

struct SampleAt {
    int64_t frame = 0;
    int channel = 0;  // from 1
    float a = 0.0f;
    float b = 0.0f;
};

struct WavComparison {
    AudioShape a, b;
    // Differences of shape, e.g. "the rates differ: 44100 Hz and 48000 Hz".
    std::vector<std::string> shapeDifferences;
    int64_t comparedSamples = 0;   // over the frames and channels both have
    int64_t differingSamples = 0;  // whose bits differ
    std::optional<SampleAt> first;
    std::optional<SampleAt> largest;  // the largest |a - b| among finite pairs
    double largestDifference = 0.0;
    int64_t nonFiniteDifferences = 0;  // differing pairs with a NaN or infinity
    double peakA = 0.0;                // largest |a| of the first file

    bool identical() const { return shapeDifferences.empty() && differingSamples == 0; }
};

// Throws CommandError(Usage) naming a file that cannot be read as audio.
WavComparison compareWavFiles(const std::string& pathA, const std::string& pathB);

// A level in dB relative to 1.0 (full scale); "-inf" for 0.
std::string decibels(double level);
