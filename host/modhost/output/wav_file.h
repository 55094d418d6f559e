// Writing rendered channels as a 32-bit float WAV file (libsndfile).
#pragma once

#include <string>
#include <vector>

// Writes the channels (all of one length) interleaved. The file appears
// under its name only once it is complete: it is written beside it under a
// temporary name and renamed. Without `overwrite` an existing file is left
// alone: CommandError(OutputExists). Other failures: CommandError(OutputFailed).
void writeFloatWav(const std::string& path, const std::vector<std::vector<float>>& channels, int sampleRate,
                   bool overwrite);
