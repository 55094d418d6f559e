// The delay time loop as the module's documentation reads, one sample at a
// time, two divisions and a multiplication each: the baseline that the
// plug-in's kernels are measured against.
#pragma once

#include <cmath>
#include <cstdint>

inline float literalDelayTimes(const float* bpm, float* out, int32_t count, float factor, bool dotted, float last) {
    while (count-- > 0) {
        const float b = *bpm++;
        if (b > 0.0f) {
            const auto t = static_cast<float>(60.0 / static_cast<double>(b) * static_cast<double>(factor) / 100.0);
            last = !dotted || std::isinf(t) ? t
                                            : static_cast<float>(static_cast<double>(t) - static_cast<double>(t) / 2.0);
            *out++ = last;
        } else {
            *out++ = 0.0f;
        }
    }
    return last;
}
