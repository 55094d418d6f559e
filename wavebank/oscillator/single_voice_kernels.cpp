#include "single_voice_kernels.h"

#include "kernel_lookups.h"

#include <emmintrin.h>
#include <immintrin.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>

namespace {

using kernel_lookups::lookupOne;
using kernel_lookups::Offsets;
using kernel_lookups::offsetsOf;
using kernel_lookups::pairsOf;
using kernel_lookups::writesAhead;

constexpr int kGroup = 8;  // samples a step of the pipeline
constexpr int kAhead = 3;  // groups at least between the guess of a wrap and its group

#define AVX2_KERNEL __attribute__((target("avx2")))

// The rising edges of eight Sync samples, bit j for sample j, from which of
// them are at or above 0 (bit j of `atOrAbove`) and whether the sample
// before them was (`before`, 0 or 1).
inline unsigned edgesOf(unsigned atOrAbove, unsigned before) {
    return atOrAbove & ~((atOrAbove << 1) | before) & 0xFFu;
}

// Eight phases of the chain and the last of them.
struct Phases8 {
    __m256 v;
    float last;
};

// Eight phases by the plain advance, from `phase`, the one before them; bit
// j of `edges` sets phase j to 0 after its advance.
[[gnu::noinline]] AVX2_KERNEL Phases8 plainPhases8(float phase, float step, unsigned edges) {
    float p[kGroup];
    for (int j = 0; j < kGroup; ++j) {
        phase = (edges >> j) & 1u ? 0.0f : advancePhaseByFloat(phase, step);
        p[j] = phase;
    }
    return {_mm256_loadu_ps(p), phase};
}

// The eight phases from `phase` where the wrap is expected at lane
// `Wrap` (kGroup: none): lane Wrap by the plain advance, every other lane by
// the float sum alone. Where the float sum of phase and step lies in [0,
// 2*pi) it is what advancePhaseByFloat returns: the double sum a is then
// below 2*pi (a at or above 2*pi would round to at least 2*pi, rounding
// being monotone, and the float sum is a rounded), so there is no wrap, and
// the sum is in range, so there is no recovery. So the eight phases are
// exact when the lanes of float sums lie in [0, 2*pi): one vector test
// after the chain, which fails only where the expectation was wrong (or the
// step is one the plain advance must serve), and then the group is taken
// again the plain way. Only one add a sample is on the chain, and where the
// wrap is expected is known groups ahead (samplesBeforeWrap), so the branch
// to the right variant is settled long before the chain reaches it.
template <int Wrap>
AVX2_KERNEL inline Phases8 phases8(float phase, float step) {
    float p[kGroup];
    float q = phase;
    for (int j = 0; j < kGroup; ++j) {
        q = j == Wrap ? advancePhaseByFloat(q, step) : q + step;
        p[j] = q;
    }
    const __m256 v = _mm256_setr_ps(p[0], p[1], p[2], p[3], p[4], p[5], p[6], p[7]);
    const __m256 inRange = _mm256_and_ps(_mm256_cmp_ps(v, _mm256_setzero_ps(), _CMP_GE_OQ),
                                         _mm256_cmp_ps(v, _mm256_set1_ps(kTwoPi), _CMP_LT_OQ));
    constexpr unsigned kSums = 0xFFu & ~(1u << Wrap);
    if ((static_cast<unsigned>(_mm256_movemask_ps(inRange)) & kSums) != kSums) [[unlikely]]
        return plainPhases8(phase, step, 0);
    return {v, q};
}

// How many samples after `phase` the wrap is expected to fall: the first j
// with phase + j * step at or above 2*pi, less one (ceil(samples) - 1 for
// samples not whole). Only a guess (the chain rounds), which phases8
// checks; any phase and step give a number in [0, 1e9] (not a number gives
// 0), so the conversion is always defined.
inline int64_t samplesBeforeWrap(float phase, double inverseStep) {
    const __m128d samples = _mm_set_sd((static_cast<double>(kTwoPi) - static_cast<double>(phase)) * inverseStep);
    return _mm_cvttsd_si32(_mm_min_sd(_mm_max_sd(samples, _mm_setzero_pd()), _mm_set_sd(1e9)));
}

// A stretch of phases from `phase`: where the advance of phase is phase +
// delta and the advance of that is phase + 2 * delta, the phases that follow
// are phase + j * delta, exactly, for as long as they stay below `limit`,
// the top of phase's binade or 2*pi (the proof is at Stretch in
// voice_kernels.cpp). `samples`: how many do (0: no stretch here).
struct FloatStretch {
    float delta;
    float limit;
    int32_t samples;
};
inline FloatStretch stretchFrom(float phase, float step) {
    if (!(phase >= 4.0f * step)) return {0.0f, 0.0f, 0};
    const float first = phase + step;
    const float d = first - phase;
    const float top = std::bit_cast<float>((std::bit_cast<uint32_t>(phase) & 0x7F800000u) + 0x00800000u);
    const float end = top < kTwoPi ? top : kTwoPi;
    if (!(first == phase + d && first + step == first + d && first + d < end)) return {0.0f, 0.0f, 0};
    // j = 1 .. samples: the multiples of delta below end - phase, counted in
    // double, where the quotient of the two (whole multiples of phase's ulp)
    // is whole exactly where it is.
    const double below = std::ceil(static_cast<double>(end - phase) / static_cast<double>(d)) - 1.0;
    return {d, end, static_cast<int32_t>(std::min(below, 0x1p24))};  // a zero delta gives the cap
}

AVX2_KERNEL inline Phases8 expectedPhases8(float phase, float step, int wrap) {
    switch (wrap) {
    case 0: return phases8<0>(phase, step);
    case 1: return phases8<1>(phase, step);
    case 2: return phases8<2>(phase, step);
    case 3: return phases8<3>(phase, step);
    case 4: return phases8<4>(phase, step);
    case 5: return phases8<5>(phase, step);
    case 6: return phases8<6>(phase, step);
    case 7: return phases8<7>(phase, step);
    default: return phases8<kGroup>(phase, step);  // none expected here
    }
}

AVX2_KERNEL inline __m256 lookup8(const LookupTable& table, __m256 scale, __m256 phases) {
    __m256d low, high;
    kernel_lookups::lookup8(table, scale, phases, low, high);
    return _mm256_insertf128_ps(_mm256_castps128_ps256(_mm256_cvtpd_ps(low)), _mm256_cvtpd_ps(high), 1);
}

AVX2_KERNEL inline unsigned atOrAbove8(const float* sync) {
    return static_cast<unsigned>(
        _mm256_movemask_ps(_mm256_cmp_ps(_mm256_loadu_ps(sync), _mm256_setzero_ps(), _CMP_GE_OQ)));
}

// ---- The same with SSE2 alone: eight lanes as two halves ----

struct Phases8Sse2 {
    __m128 low, high;
    float last;
};

[[gnu::noinline]] Phases8Sse2 plainPhases8Sse2(float phase, float step, unsigned edges) {
    float p[kGroup];
    for (int j = 0; j < kGroup; ++j) {
        phase = (edges >> j) & 1u ? 0.0f : advancePhaseByFloat(phase, step);
        p[j] = phase;
    }
    return {_mm_loadu_ps(p), _mm_loadu_ps(p + 4), phase};
}

inline unsigned inRange4(__m128 v) {
    return static_cast<unsigned>(
        _mm_movemask_ps(_mm_and_ps(_mm_cmpge_ps(v, _mm_setzero_ps()), _mm_cmplt_ps(v, _mm_set1_ps(kTwoPi)))));
}

// phases8 (above) with two halves.
template <int Wrap>
inline Phases8Sse2 phases8Sse2(float phase, float step) {
    float p[kGroup];
    float q = phase;
    for (int j = 0; j < kGroup; ++j) {
        q = j == Wrap ? advancePhaseByFloat(q, step) : q + step;
        p[j] = q;
    }
    const __m128 low = _mm_setr_ps(p[0], p[1], p[2], p[3]), high = _mm_setr_ps(p[4], p[5], p[6], p[7]);
    constexpr unsigned kSums = 0xFFu & ~(1u << Wrap);
    if (((inRange4(low) | inRange4(high) << 4) & kSums) != kSums) [[unlikely]]
        return plainPhases8Sse2(phase, step, 0);
    return {low, high, q};
}

inline Phases8Sse2 expectedPhases8Sse2(float phase, float step, int wrap) {
    switch (wrap) {
    case 0: return phases8Sse2<0>(phase, step);
    case 1: return phases8Sse2<1>(phase, step);
    case 2: return phases8Sse2<2>(phase, step);
    case 3: return phases8Sse2<3>(phase, step);
    case 4: return phases8Sse2<4>(phase, step);
    case 5: return phases8Sse2<5>(phase, step);
    case 6: return phases8Sse2<6>(phase, step);
    case 7: return phases8Sse2<7>(phase, step);
    default: return phases8Sse2<kGroup>(phase, step);  // none expected here
    }
}

// Four lookups (readWavetable on the lookup table), rounded to float.
inline __m128 lookup4(const LookupTable& table, __m128 scale, __m128 phases) {
    const __m128 x = _mm_mul_ps(phases, scale);
    const __m128i n = _mm_cvtps_epi32(x);
    const __m128 f = _mm_sub_ps(x, _mm_cvtepi32_ps(n));
    const __m128d p0 = _mm_loadu_pd(table.pairs[_mm_cvtsi128_si32(n)]);
    const __m128d p1 = _mm_loadu_pd(table.pairs[_mm_cvtsi128_si32(_mm_shuffle_epi32(n, 1))]);
    const __m128d p2 = _mm_loadu_pd(table.pairs[_mm_cvtsi128_si32(_mm_shuffle_epi32(n, 2))]);
    const __m128d p3 = _mm_loadu_pd(table.pairs[_mm_cvtsi128_si32(_mm_shuffle_epi32(n, 3))]);
    const __m128d low = _mm_add_pd(_mm_unpacklo_pd(p0, p1), _mm_mul_pd(_mm_unpackhi_pd(p0, p1), _mm_cvtps_pd(f)));
    const __m128d high =
        _mm_add_pd(_mm_unpacklo_pd(p2, p3), _mm_mul_pd(_mm_unpackhi_pd(p2, p3), _mm_cvtps_pd(_mm_movehl_ps(f, f))));
    return _mm_movelh_ps(_mm_cvtpd_ps(low), _mm_cvtpd_ps(high));
}

inline void storeLookups(float* out, const LookupTable& table, __m128 scale, __m128 low, __m128 high) {
    _mm_storeu_ps(out, lookup4(table, scale, low));
    _mm_storeu_ps(out + 4, lookup4(table, scale, high));
}

inline unsigned atOrAbove8Sse2(const float* sync) {
    const __m128 zero = _mm_setzero_ps();
    return static_cast<unsigned>(_mm_movemask_ps(_mm_cmpge_ps(_mm_loadu_ps(sync), zero))) |
           static_cast<unsigned>(_mm_movemask_ps(_mm_cmpge_ps(_mm_loadu_ps(sync + 4), zero))) << 4;
}

}  // namespace

AVX2_KERNEL void singleVoiceAvx2(VoiceState& state, KernelSource source, const float* sync, float* output,
                                 int32_t count) {
    if (count <= 0) return;
    const LookupTable& table = *source.lookup;
    const __m256 scale = _mm256_set1_ps(source.indexScale);
    const float step = state.phaseIncrement;
    float phase = state.voicePhase[0];
    float previous = state.prevSync;
    const int32_t groups = writesAhead(sync, output, count) ? 0 : count / kGroup;
    unsigned before = previous >= 0.0f ? 1u : 0u;
    __m256 pending = _mm256_setzero_ps();
    // The shortcuts need a step that wraps at most once a group.
    const bool sums = step >= 0.0f && step <= kTwoPi / 16.0f;
    const double inverseStep = 1.0 / static_cast<double>(step);
    // The sample where the next wrap is expected, guessed at least kAhead
    // groups before it where the cycle is that long: the branch on it is then
    // settled long before the chain gets there.
    int64_t wrapAt = samplesBeforeWrap(phase, inverseStep);
    // Groups of the current stretch still ahead, its delta and offsets.
    int32_t stretchGroups = 0;
    float delta8 = 0.0f;
    __m256 offsets = _mm256_setzero_ps();
    const __m256 lanes = _mm256_setr_ps(1.0f, 2.0f, 3.0f, 4.0f, 5.0f, 6.0f, 7.0f, 8.0f);
    for (int32_t g = 0; g < groups; ++g) {
        const unsigned now = atOrAbove8(sync + g * kGroup);
        const unsigned edges = edgesOf(now, before);
        before = now >> 7;
        if (stretchGroups > 0 && edges == 0) {
            --stretchGroups;
            const __m256 v = _mm256_add_ps(_mm256_set1_ps(phase), offsets);
            phase = phase + delta8;  // lane 7, as its lane computes it
            if (g > 0) _mm256_storeu_ps(output + (g - 1) * kGroup, lookup8(table, scale, pending));
            pending = v;
            continue;
        }
        // The guess is refreshed from each such group where it still lies
        // kAhead groups ahead, or where the last has passed.
        const int64_t start = int64_t{g} * kGroup;
        const int64_t guess = start + samplesBeforeWrap(phase, inverseStep);
        const int wrap = static_cast<int>(std::clamp<int64_t>(wrapAt - start, -1, kGroup));  // -1: passed
        if (guess >= start + kAhead * kGroup || wrapAt < start) wrapAt = guess;
        const Phases8 phases =
            edges == 0 && sums ? expectedPhases8(phase, step, wrap) : plainPhases8(phase, step, edges);
        phase = phases.last;
        if (g > 0) _mm256_storeu_ps(output + (g - 1) * kGroup, lookup8(table, scale, pending));
        pending = phases.v;
        if (sums) {
            const FloatStretch stretch = stretchFrom(phase, step);
            stretchGroups = stretch.samples / kGroup;
            delta8 = 8.0f * stretch.delta;
            offsets = _mm256_mul_ps(lanes, _mm256_set1_ps(stretch.delta));
            // The sample after a stretch that ends at 2*pi wraps (or lands on 2*pi itself).
            if (stretch.limit == kTwoPi) wrapAt = start + kGroup + stretch.samples;
        }
    }
    if (groups > 0) {
        previous = sync[groups * kGroup - 1];  // before output, which may be sync, is written there
        _mm256_storeu_ps(output + (groups - 1) * kGroup, lookup8(table, scale, pending));
    }
    for (int32_t i = groups * kGroup; i < count; ++i) {
        const float current = sync[i];
        phase = advancePhaseByFloat(phase, step);
        if (isSyncEdge(previous, current)) phase = 0.0f;
        previous = current;
        output[i] = static_cast<float>(lookupOne(table, source.indexScale, phase));
    }
    state.voicePhase[0] = phase;
    state.prevSync = previous;
}

// singleVoiceAvx2 with SSE2 alone: the same groups, each as two halves.
void singleVoiceSse2(VoiceState& state, KernelSource source, const float* sync, float* output, int32_t count) {
    if (count <= 0) return;
    const LookupTable& table = *source.lookup;
    const __m128 scale = _mm_set1_ps(source.indexScale);
    const float step = state.phaseIncrement;
    float phase = state.voicePhase[0];
    float previous = state.prevSync;
    const int32_t groups = writesAhead(sync, output, count) ? 0 : count / kGroup;
    unsigned before = previous >= 0.0f ? 1u : 0u;
    __m128 pendingLow = _mm_setzero_ps(), pendingHigh = _mm_setzero_ps();
    // The shortcuts need a step that wraps at most once a group.
    const bool sums = step >= 0.0f && step <= kTwoPi / 16.0f;
    const double inverseStep = 1.0 / static_cast<double>(step);
    // The sample where the next wrap is expected, guessed at least kAhead
    // groups before it where the cycle is that long: the branch on it is then
    // settled long before the chain gets there.
    int64_t wrapAt = samplesBeforeWrap(phase, inverseStep);
    // Groups of the current stretch still ahead, its delta and offsets.
    int32_t stretchGroups = 0;
    float delta8 = 0.0f;
    __m128 offsetsLow = _mm_setzero_ps(), offsetsHigh = _mm_setzero_ps();
    const __m128 lanesLow = _mm_setr_ps(1.0f, 2.0f, 3.0f, 4.0f), lanesHigh = _mm_setr_ps(5.0f, 6.0f, 7.0f, 8.0f);
    for (int32_t g = 0; g < groups; ++g) {
        const unsigned now = atOrAbove8Sse2(sync + g * kGroup);
        const unsigned edges = edgesOf(now, before);
        before = now >> 7;
        if (stretchGroups > 0 && edges == 0) {
            --stretchGroups;
            const __m128 base = _mm_set1_ps(phase);
            const __m128 low = _mm_add_ps(base, offsetsLow), high = _mm_add_ps(base, offsetsHigh);
            phase = phase + delta8;  // lane 7, as its lane computes it
            if (g > 0) storeLookups(output + (g - 1) * kGroup, table, scale, pendingLow, pendingHigh);
            pendingLow = low;
            pendingHigh = high;
            continue;
        }
        // The guess is refreshed from each such group where it still lies
        // kAhead groups ahead, or where the last has passed.
        const int64_t start = int64_t{g} * kGroup;
        const int64_t guess = start + samplesBeforeWrap(phase, inverseStep);
        const int wrap = static_cast<int>(std::clamp<int64_t>(wrapAt - start, -1, kGroup));  // -1: passed
        if (guess >= start + kAhead * kGroup || wrapAt < start) wrapAt = guess;
        const Phases8Sse2 phases =
            edges == 0 && sums ? expectedPhases8Sse2(phase, step, wrap) : plainPhases8Sse2(phase, step, edges);
        phase = phases.last;
        if (g > 0) storeLookups(output + (g - 1) * kGroup, table, scale, pendingLow, pendingHigh);
        pendingLow = phases.low;
        pendingHigh = phases.high;
        if (sums) {
            const FloatStretch stretch = stretchFrom(phase, step);
            stretchGroups = stretch.samples / kGroup;
            delta8 = 8.0f * stretch.delta;
            offsetsLow = _mm_mul_ps(lanesLow, _mm_set1_ps(stretch.delta));
            offsetsHigh = _mm_mul_ps(lanesHigh, _mm_set1_ps(stretch.delta));
            // The sample after a stretch that ends at 2*pi wraps (or lands on 2*pi itself).
            if (stretch.limit == kTwoPi) wrapAt = start + kGroup + stretch.samples;
        }
    }
    if (groups > 0) {
        previous = sync[groups * kGroup - 1];  // before output, which may be sync, is written there
        storeLookups(output + (groups - 1) * kGroup, table, scale, pendingLow, pendingHigh);
    }
    for (int32_t i = groups * kGroup; i < count; ++i) {
        const float current = sync[i];
        phase = advancePhaseByFloat(phase, step);
        if (isSyncEdge(previous, current)) phase = 0.0f;
        previous = current;
        output[i] = static_cast<float>(lookupOne(table, source.indexScale, phase));
    }
    state.voicePhase[0] = phase;
    state.prevSync = previous;
}
