#include "delay_time_kernels.h"

#include <cstddef>
#include <iterator>

#include "cpu_features.h"

#if defined(__x86_64__) || defined(__i386__)
#define BEATDELAY_X86 1
#include <immintrin.h>
#else
#define BEATDELAY_X86 0
#endif

namespace {

float literalOne(float bpm, float factor, bool dotted) {
    const float t = literalDelayTime(bpm, factor);
    return dotted ? literalHalved(t) : t;
}

float literalKernel(const float* bpm, float* out, int32_t count, float factor, bool dotted, float last) {
    while (count-- > 0) {
        const float b = *bpm++;  // read before the write: `out` may be `bpm`
        if (b > 0.0f) {          // false for 0, -0, negatives and NaN
            last = literalOne(b, factor, dotted);
            *out++ = last;
        } else {
            *out++ = 0.0f;
        }
    }
    return last;
}

#if BEATDELAY_X86

// Tempos up to this one take the vector formula (see the header); above
// it the result could be a subnormal float, whose rounding boundaries are
// elsewhere.
constexpr float kHighestFast = 0x1p100f;
// Half-width, in double ulps, of the window around a float rounding boundary
// in which a lane is recomputed by the literal formula. The error bound
// needs 3; the rest is margin.
constexpr int32_t kBoundaryWindow = 1024;
// The low 29 bits of a double's significand are what rounding to float drops;
// 1 followed by 28 zeros is the halfway point.
constexpr int32_t kDroppedBits = 0x1FFFFFFF;
constexpr int32_t kHalfway = 0x10000000;

// Recomputes the lanes in `redo` (bit k: sample k) by the literal formula.
// `tempos` holds the chunk's input as it was before the store.
inline void redoLanes(const float* tempos, float* out, unsigned redo, float factor, bool dotted) {
    while (redo != 0) {
        const int k = __builtin_ctz(redo);
        out[k] = literalOne(tempos[k], factor, dotted);
        redo &= redo - 1;
    }
}

// 4 samples at a time, two doubles per register for the quotients v'.
float sse2Kernel(const float* bpm, float* out, int32_t count, float factor, bool dotted, float last) {
    const __m128 zero = _mm_setzero_ps();
    const __m128 highest = _mm_set1_ps(kHighestFast);
    const __m128d hundred = _mm_set1_pd(100.0);
    const __m128d numerator = _mm_set1_pd(60.0 * static_cast<double>(factor));
    const __m128 dottedScale = _mm_set1_ps(dotted ? 0.5f : 1.0f);
    const __m128i dropped = _mm_set1_epi32(kDroppedBits);
    const __m128i shift = _mm_set1_epi32(kBoundaryWindow - kHalfway);
    const __m128i window = _mm_set1_epi32(2 * kBoundaryWindow);

    // Where the last positive tempo lies: the chunk and its lanes.
    int32_t lastChunk = 0;
    unsigned lastWritten = 0;
    int32_t i = 0;
    for (; count - i >= 4; i += 4) {
        const __m128 b = _mm_loadu_ps(bpm + i);
        const __m128 positive = _mm_cmpgt_ps(b, zero);
        const __m128 inRange = _mm_cmple_ps(b, highest);

        const __m128d v01 = _mm_div_pd(numerator, _mm_mul_pd(_mm_cvtps_pd(b), hundred));
        const __m128d v23 = _mm_div_pd(numerator, _mm_mul_pd(_mm_cvtps_pd(_mm_movehl_ps(b, b)), hundred));

        // Low 32-bit word of each double, in sample order.
        const __m128i low =
            _mm_castps_si128(_mm_shuffle_ps(_mm_castpd_ps(v01), _mm_castpd_ps(v23), _MM_SHUFFLE(2, 0, 2, 0)));
        const __m128i offset = _mm_and_si128(_mm_add_epi32(low, shift), dropped);
        const __m128 nearBoundary = _mm_castsi128_ps(_mm_cmplt_epi32(offset, window));

        const __m128 t = _mm_movelh_ps(_mm_cvtpd_ps(v01), _mm_cvtpd_ps(v23));
        _mm_storeu_ps(out + i, _mm_and_ps(_mm_mul_ps(t, dottedScale), positive));

        const __m128 fast = _mm_andnot_ps(nearBoundary, inRange);
        const auto redo = static_cast<unsigned>(_mm_movemask_ps(_mm_andnot_ps(fast, positive)));
        if (redo != 0) {
            float tempos[4];
            _mm_storeu_ps(tempos, b);
            redoLanes(tempos, out + i, redo, factor, dotted);
        }
        const auto written = static_cast<unsigned>(_mm_movemask_ps(positive));
        if (written != 0) {
            lastChunk = i;
            lastWritten = written;
        }
    }
    if (lastWritten != 0) last = out[lastChunk + 31 - __builtin_clz(lastWritten)];
    return literalKernel(bpm + i, out + i, count - i, factor, dotted, last);
}

// Everything inside is built for AVX2 (without FMA: no contraction can
// happen, and none is asked for); the rest of the library stays SSE2.
#define BEATDELAY_AVX2 __attribute__((target("avx2")))

BEATDELAY_AVX2 inline __m256d avx2Quotients(__m128 b, __m256d hundred, __m256d numerator) {
    return _mm256_div_pd(numerator, _mm256_mul_pd(_mm256_cvtps_pd(b), hundred));
}

BEATDELAY_AVX2 float avx2Kernel(const float* bpm, float* out, int32_t count, float factor, bool dotted, float last) {
    const __m256 zero = _mm256_setzero_ps();
    const __m256 highest = _mm256_set1_ps(kHighestFast);
    const __m256d hundred = _mm256_set1_pd(100.0);
    const __m256d numerator = _mm256_set1_pd(60.0 * static_cast<double>(factor));
    const __m256 dottedScale = _mm256_set1_ps(dotted ? 0.5f : 1.0f);
    const __m256i dropped = _mm256_set1_epi32(kDroppedBits);
    const __m256i shift = _mm256_set1_epi32(kBoundaryWindow - kHalfway);
    const __m256i window = _mm256_set1_epi32(2 * kBoundaryWindow);

    int32_t lastChunk = 0;
    unsigned lastWritten = 0;
    int32_t i = 0;
    for (; count - i >= 8; i += 8) {
        const __m256 b = _mm256_loadu_ps(bpm + i);
        const __m256 positive = _mm256_cmp_ps(b, zero, _CMP_GT_OQ);
        const __m256 inRange = _mm256_cmp_ps(b, highest, _CMP_LE_OQ);

        const __m256d v0 = avx2Quotients(_mm256_castps256_ps128(b), hundred, numerator);
        const __m256d v1 = avx2Quotients(_mm256_extractf128_ps(b, 1), hundred, numerator);

        // Low 32-bit word of each double: the shuffle gives samples
        // 0 1 4 5 | 2 3 6 7, the permutation puts them in order.
        const __m256i mixed =
            _mm256_castps_si256(_mm256_shuffle_ps(_mm256_castpd_ps(v0), _mm256_castpd_ps(v1), _MM_SHUFFLE(2, 0, 2, 0)));
        const __m256i low = _mm256_permute4x64_epi64(mixed, _MM_SHUFFLE(3, 1, 2, 0));
        const __m256i offset = _mm256_and_si256(_mm256_add_epi32(low, shift), dropped);
        const __m256 nearBoundary = _mm256_castsi256_ps(_mm256_cmpgt_epi32(window, offset));

        const __m256 t = _mm256_set_m128(_mm256_cvtpd_ps(v1), _mm256_cvtpd_ps(v0));
        _mm256_storeu_ps(out + i, _mm256_and_ps(_mm256_mul_ps(t, dottedScale), positive));

        const __m256 fast = _mm256_andnot_ps(nearBoundary, inRange);
        const auto redo = static_cast<unsigned>(_mm256_movemask_ps(_mm256_andnot_ps(fast, positive)));
        if (redo != 0) {
            // Unaligned: the Windows ABIs do not promise a 32-byte stack.
            float tempos[8];
            _mm256_storeu_ps(tempos, b);
            redoLanes(tempos, out + i, redo, factor, dotted);
        }
        const auto written = static_cast<unsigned>(_mm256_movemask_ps(positive));
        if (written != 0) {
            lastChunk = i;
            lastWritten = written;
        }
    }
    if (lastWritten != 0) last = out[lastChunk + 31 - __builtin_clz(lastWritten)];
    return literalKernel(bpm + i, out + i, count - i, factor, dotted, last);
}

const DelayTimePath kAllPaths[] = {DelayTimePath::Literal, DelayTimePath::Sse2, DelayTimePath::Avx2};

#else

const DelayTimePath kAllPaths[] = {DelayTimePath::Literal};

#endif

}  // namespace

DelayTimeKernel delayTimeKernel(DelayTimePath path) {
    switch (path) {
    case DelayTimePath::Literal: return &literalKernel;
#if BEATDELAY_X86
    case DelayTimePath::Sse2: return &sse2Kernel;
    case DelayTimePath::Avx2: return CpuFeatures::current().avx2 ? &avx2Kernel : nullptr;
#endif
    default: return nullptr;
    }
}

std::span<const DelayTimePath> availableDelayTimePaths() {
    // kAllPaths is in the order of the instruction sets: what a CPU runs is
    // a prefix of it.
    std::size_t count = 0;
    while (count < std::size(kAllPaths) && delayTimeKernel(kAllPaths[count]) != nullptr) ++count;
    return std::span<const DelayTimePath>(kAllPaths).first(count);
}

DelayTimePath fastestDelayTimePath() { return availableDelayTimePaths().back(); }

const char* delayTimePathName(DelayTimePath path) {
    switch (path) {
    case DelayTimePath::Literal: return "literal";
    case DelayTimePath::Sse2: return "sse2";
    case DelayTimePath::Avx2: return "avx2";
    default: return "unknown";
    }
}
