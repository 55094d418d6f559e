// The frequency of a rendered signal, for the tests that check what pitch
// modhost played.
#pragma once

#include <cstddef>
#include <vector>

// From the rising zero crossings between the first and the last one in
// [from, to), interpolated between samples; 0 with fewer than two.
double measuredHertz(const std::vector<float>& signal, std::size_t from, std::size_t to, int rate);
