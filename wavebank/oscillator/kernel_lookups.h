// Pieces of the table lookup that the single-voice and the unison kernels
// share (single_voice_kernels.cpp, voice_kernels.cpp, unison_lanes_sse2.cpp
// may include it; it is internal to the oscillator): one sample's lookup,
// the AVX2 loads of table pairs and eight lookups, and the test for an output that overlaps
// its sync input.
#pragma once

#include <immintrin.h>

#include <cstdint>

#include "wavetable.h"

namespace kernel_lookups {

// readWavetable (voice_renderer.h) on the lookup table: the same position,
// index, fraction and doubles.
inline double lookupOne(const LookupTable& table, float indexScale, float phase) {
    const float x = static_cast<float>(static_cast<double>(phase) * static_cast<double>(indexScale));
    constexpr float kRoundingShift = 0x1.8p23f;
    const float nearest = (x + kRoundingShift) - kRoundingShift;
    const double* pair = table.pairs[static_cast<int32_t>(nearest)];
    return pair[0] + pair[1] * static_cast<double>(x - nearest);
}

// AVX2 alone, never FMA: with no fused instruction in the target, nothing
// can be contracted whatever the compiler's defaults.
#define KERNEL_LOOKUPS_AVX2 __attribute__((target("avx2")))

// The four 32-bit lanes of n as byte offsets into the lookup table (n
// times the 16 bytes of a pair, shifted in the vector: one shift for all
// four). On x86_64 two 64-bit moves carry them: storing the vector and
// loading the lanes back stalls on the store forwarding. (The SSE2 kernels
// keep their shuffles, which measure faster there.)
struct Offsets {
    uint32_t n[4];
};
KERNEL_LOOKUPS_AVX2 inline Offsets offsetsOf(__m128i n) {
    n = _mm_slli_epi32(n, 4);
#if defined(__x86_64__)
    const auto low = static_cast<uint64_t>(_mm_cvtsi128_si64(n));
    const auto high = static_cast<uint64_t>(_mm_cvtsi128_si64(_mm_unpackhi_epi64(n, n)));
    return {{static_cast<uint32_t>(low), static_cast<uint32_t>(low >> 32), static_cast<uint32_t>(high),
             static_cast<uint32_t>(high >> 32)}};
#else
    return {{static_cast<uint32_t>(_mm_cvtsi128_si32(n)),
             static_cast<uint32_t>(_mm_cvtsi128_si32(_mm_shuffle_epi32(n, 1))),
             static_cast<uint32_t>(_mm_cvtsi128_si32(_mm_shuffle_epi32(n, 2))),
             static_cast<uint32_t>(_mm_cvtsi128_si32(_mm_shuffle_epi32(n, 3)))}};
#endif
}

// {t[a], d[a] | t[b], d[b]}, a and b as byte offsets.
KERNEL_LOOKUPS_AVX2 inline __m256d pairsOf(const LookupTable& table, uint32_t a, uint32_t b) {
    const auto* bytes = reinterpret_cast<const unsigned char*>(table.pairs);
    return _mm256_insertf128_pd(_mm256_castpd128_pd256(_mm_loadu_pd(reinterpret_cast<const double*>(bytes + a))),
                                _mm_loadu_pd(reinterpret_cast<const double*>(bytes + b)), 1);
}

// Eight lookups. The pairs are loaded as SSE2 does (gathers are slower
// here) and turned into four-lane vectors of t[n] and of the difference.
KERNEL_LOOKUPS_AVX2 inline void lookup8(const LookupTable& table, __m256 scale, __m256 phases, __m256d& low,
                                        __m256d& high) {
    const __m256 x = _mm256_mul_ps(phases, scale);
    const __m256i n = _mm256_cvtps_epi32(x);
    const __m256 f = _mm256_sub_ps(x, _mm256_cvtepi32_ps(n));
    const Offsets low4 = offsetsOf(_mm256_castsi256_si128(n)), high4 = offsetsOf(_mm256_extracti128_si256(n, 1));
    const __m256d p02 = pairsOf(table, low4.n[0], low4.n[2]), p13 = pairsOf(table, low4.n[1], low4.n[3]);
    const __m256d p46 = pairsOf(table, high4.n[0], high4.n[2]), p57 = pairsOf(table, high4.n[1], high4.n[3]);
    low = _mm256_add_pd(_mm256_unpacklo_pd(p02, p13),
                        _mm256_mul_pd(_mm256_unpackhi_pd(p02, p13), _mm256_cvtps_pd(_mm256_castps256_ps128(f))));
    high = _mm256_add_pd(_mm256_unpacklo_pd(p46, p57),
                         _mm256_mul_pd(_mm256_unpackhi_pd(p46, p57), _mm256_cvtps_pd(_mm256_extractf128_ps(f, 1))));
}

// Whether output starts inside sync past its first sample: the plain loop
// would then read samples it has written itself. Chunks of one sample keep
// its order exactly. The same buffer, or output before sync, is safe: each
// chunk reads its sync samples before it writes.
inline bool writesAhead(const float* sync, const float* output, int32_t count) {
    const auto s = reinterpret_cast<uintptr_t>(sync), o = reinterpret_cast<uintptr_t>(output);
    return o > s && o - s < static_cast<uintptr_t>(count) * sizeof(float);
}

#undef KERNEL_LOOKUPS_AVX2

}  // namespace kernel_lookups
