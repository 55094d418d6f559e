// Reading and writing the WAV files that the modhost tests hand to and get
// from the program (libsndfile).
#pragma once

#include <string>
#include <vector>

struct Wav {
    int rate = 0;
    int channels = 0;
    int format = 0;
    std::vector<float> samples;  // interleaved
};

// Adds a test failure and returns an empty Wav when the file cannot be read.
Wav readWav(const std::string& path);
// 32-bit float WAV; `samples` interleaved.
void writeWav(const std::string& path, int rate, int channels, const std::vector<float>& samples);
