// What `modhost diff` tells of a comparison: identical to the bit (and how
// each file stores its samples), or where the files first differ, the
// largest difference and its level, each sample with its bits.
#pragma once

#include <ostream>
#include <string>

#include "modhost/compare/wav_diff.h"

void writeComparison(std::ostream& out, const WavComparison& result, const std::string& pathA,
                     const std::string& pathB);
