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
// exactly (60 f) / b, so the literal value is L = ((60 f) / b) / 100, two
// correctly rounded divisions. The kernels compute instead, with one float
// division, an approximation v' of the exact quotient v = 60 f / (100 b):
//     x  = 1 / b in float            relative error d, |d| <= 2^-24
//     e  = 1 - b x in double         exact (b x has 48 bits; Sterbenz)
//     x1 = x + x e                   1 / b with relative error <= 2^-48 + 2^-53
//     v' = (60 f / 100) x1           relative error < 2^-47.8 against v
// and L lies within 2 double ulps of v. Rounding v' to float therefore gives
// the float of L unless v' lies within 47 double ulps of a point halfway
// between two floats (the rounding boundary); those lanes, seen in the low 29
// bits of v', and every tempo outside [2^-100, 2^100] (where 1 / b or the
// result could leave float's normal range), go through the literal formula
// instead. The window used is 1024 ulps wide on each side, so about one
// tempo in 260000 takes the literal formula. Halving a normal float is exact,
// so `dotted` is a multiplication by 0.5f there.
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
