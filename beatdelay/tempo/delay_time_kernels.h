// Delay time kernels: the per-sample loop of computeDelayTime, once as the
// formula reads and once per instruction set, all with the same output to
// the bit.
//
// For every sample b of `bpm` the kernel writes to the same sample of `out`
//     t = (60.0 / b) * factor / 100.0   (double, rounded once to float)
// halved (t - t / 2.0, rounded) when `dotted`, and 0.0 where b is not above
// 0 (0, -0, negative, NaN). It returns the value written for the last
// positive sample, or `last` when there was none.
//
// `factor` MUST be one of the note factors (a power of two from 1/16 to 4);
// `out` and `bpm` MUST be the same buffer or not overlap at all (the module
// takes the literal kernel for any other pair).
//
// How the vector kernels stay exact. With f a power of two, (60 / b) * f is
// exactly (60 f) / b in double, so the literal value is L = ((60 f) / b) / 100,
// two correctly rounded divisions, within 2 double ulps of the exact
// quotient v = 60 f / (100 b). The kernels divide once: 100 b is exact in
// double (a 24-bit times a 7-bit significand), so v' = (60 f) / (100 b) is v
// correctly rounded, within half an ulp. Rounding v' and L to float gives the
// same float unless a point halfway between two floats (a rounding boundary,
// the overflow to infinity included) lies between them, that is within 2.5
// ulps of v'. Lanes whose v' lies within 1024 ulps of one, seen in the 29 low
// bits of v' that rounding to float drops, take the literal formula, as do
// tempos above 2^100 (the result could be a subnormal float, whose
// boundaries lie elsewhere), infinity included. The dotted value is the float
// times 0.5f, which is exactly t - t / 2.0 for every float t the formula
// gives, infinity included.
#pragma once

#include <cmath>
#include <cstdint>
#include <span>

// Returns the value written for the last positive sample, or `last`.
using DelayTimeKernel = float (*)(const float* bpm, float* out, int32_t count, float factor, bool dotted, float last);

// The implementations, slowest first. Never renumber: tests name them.
enum class DelayTimePath : int32_t {
    Literal = 0,  // the formula as it reads, one sample at a time
    Sse2 = 1,     // 4 samples at a time; the baseline of x86_64 and i686
    Avx2 = 2,     // 8 samples at a time; chosen when the CPU has AVX2
};

// The undotted delay time of one positive tempo sample, as the formula reads.
inline float literalDelayTime(float bpm, float factor) {
    return static_cast<float>(60.0 / static_cast<double>(bpm) * static_cast<double>(factor) / 100.0);
}

// The "dotted" value: half of t, computed as t - t / 2.0. A tempo so small
// that t overflowed to infinity halves to that infinity: infinity minus half
// of it would be NaN, which must never reach the output.
inline float literalHalved(float t) {
    if (std::isinf(t)) return t;
    return static_cast<float>(static_cast<double>(t) - static_cast<double>(t) / 2.0);
}

// The kernel of `path`, or null when this build or this CPU cannot run it.
DelayTimeKernel delayTimeKernel(DelayTimePath path);
// Every path this build can run on this CPU, Literal first.
std::span<const DelayTimePath> availableDelayTimePaths();
// The fastest available path; what a new module instance takes.
DelayTimePath fastestDelayTimePath();
// "literal", "sse2", "avx2".
const char* delayTimePathName(DelayTimePath path);
