#include <emmintrin.h>

#include <cstdint>

#include "unison_lanes.h"

namespace {

constexpr int kGroup = 4;  // samples a lookup vector holds
constexpr int kPairs = 4;  // registers of two lanes for the seven voices

// Two lanes a register: voices 0 and 1, 2 and 3, 4 and 5, 6 and a silent
// lane (step 0, phase 0, never read).
struct Lanes {
    __m128d pair[kPairs];
};

// One sample's seven phases as floats, two voices in the low half of each.
struct Row {
    __m128 pair[kPairs];
};

// Advances two lanes the plain way; `phase` becomes the new phases, which
// are also returned as floats. a - 2*pi is exact where a is at or above 2*pi
// (a is below 4*pi), and a - 0 is a.
inline __m128 advancePair(__m128d& phase, __m128d step, __m128d twoPi) {
    const __m128d a = _mm_add_pd(step, phase);
    const __m128d wrap = _mm_and_pd(_mm_cmpge_pd(a, twoPi), twoPi);
    const __m128 r = _mm_cvtpd_ps(_mm_sub_pd(a, wrap));
    phase = _mm_cvtps_pd(r);
    return r;
}

// One sample of the chain: every lane advanced (from 0 at a sync edge, and
// voice 0 then at 0 itself, as the plain loop renders the edge sample).
inline Row chainStep(Lanes& lanes, const Lanes& steps, bool edge, __m128d twoPi) {
    if (edge) [[unlikely]]
        for (__m128d& phase : lanes.pair) phase = _mm_setzero_pd();
    Row row;
    for (int k = 0; k < kPairs; ++k) row.pair[k] = advancePair(lanes.pair[k], steps.pair[k], twoPi);
    if (edge) [[unlikely]] {
        lanes.pair[0] = _mm_move_sd(lanes.pair[0], _mm_setzero_pd());
        row.pair[0] = _mm_move_ss(row.pair[0], _mm_setzero_ps());
    }
    return row;
}

// Four rows become seven columns: columns[v] lane j is voice v of row j.
inline void columnsOf(const Row* rows, __m128* columns) {
    for (int k = 0; k < kPairs; ++k) {
        const __m128 first = _mm_unpacklo_ps(rows[0].pair[k], rows[1].pair[k]);
        const __m128 second = _mm_unpacklo_ps(rows[2].pair[k], rows[3].pair[k]);
        columns[2 * k] = _mm_movelh_ps(first, second);
        if (2 * k + 1 < kVoiceCount) columns[2 * k + 1] = _mm_movehl_ps(second, first);
    }
}

// readWavetable on the lookup table (`pairs`, its doubles in a row): the
// same position, index, fraction and doubles.
inline double lookupOne(const double* pairs, float indexScale, float phase) {
    const float x = static_cast<float>(static_cast<double>(phase) * static_cast<double>(indexScale));
    constexpr float kRoundingShift = 0x1.8p23f;
    const float nearest = (x + kRoundingShift) - kRoundingShift;
    const double* pair = pairs + 2 * static_cast<int32_t>(nearest);
    return pair[0] + pair[1] * static_cast<double>(x - nearest);
}

// The positions of four lookups: the float product of a phase and the scale
// is their double product rounded once (the double product of two floats is
// exact), and the conversion rounds to nearest, ties to even, as the
// rounding shift does. The indexes are doubled (a pair is two doubles); on
// x86_64 two of them leave the vector in one 64-bit move. All seven voices'
// positions are taken before their lookups, which then wait on nothing.
struct Index4 {
    __m128 f;
#if defined(__x86_64__)
    uint64_t first, second;  // two indexes each
#else
    __m128i twice;
#endif
};

inline Index4 index4(__m128 scale, __m128 phases) {
    const __m128 x = _mm_mul_ps(phases, scale);
    const __m128i n = _mm_cvtps_epi32(x);
    Index4 r;
    r.f = _mm_sub_ps(x, _mm_cvtepi32_ps(n));
    const __m128i twice = _mm_add_epi32(n, n);
#if defined(__x86_64__)
    r.first = static_cast<uint64_t>(_mm_cvtsi128_si64(twice));
    r.second = static_cast<uint64_t>(_mm_cvtsi128_si64(_mm_unpackhi_epi64(twice, twice)));
#else
    r.twice = twice;
#endif
    return r;
}

// Voice v's four lookups added to the sum of the voices above it, rounded
// to float first (voice 6, which starts the sum, is not).
inline void finish4(const double* pairs, const Index4& ix, int v, __m128d& sumLow, __m128d& sumHigh) {
#if defined(__x86_64__)
    const __m128d p0 = _mm_loadu_pd(pairs + (ix.first & 0xFFFFFFFFu)), p1 = _mm_loadu_pd(pairs + (ix.first >> 32));
    const __m128d p2 = _mm_loadu_pd(pairs + (ix.second & 0xFFFFFFFFu)), p3 = _mm_loadu_pd(pairs + (ix.second >> 32));
#else
    const __m128d p0 = _mm_loadu_pd(pairs + _mm_cvtsi128_si32(ix.twice));
    const __m128d p1 = _mm_loadu_pd(pairs + _mm_cvtsi128_si32(_mm_shuffle_epi32(ix.twice, 1)));
    const __m128d p2 = _mm_loadu_pd(pairs + _mm_cvtsi128_si32(_mm_shuffle_epi32(ix.twice, 2)));
    const __m128d p3 = _mm_loadu_pd(pairs + _mm_cvtsi128_si32(_mm_shuffle_epi32(ix.twice, 3)));
#endif
    const __m128d low = _mm_add_pd(_mm_unpacklo_pd(p0, p1), _mm_mul_pd(_mm_unpackhi_pd(p0, p1), _mm_cvtps_pd(ix.f)));
    const __m128d high = _mm_add_pd(_mm_unpacklo_pd(p2, p3),
                                    _mm_mul_pd(_mm_unpackhi_pd(p2, p3), _mm_cvtps_pd(_mm_movehl_ps(ix.f, ix.f))));
    if (v == kVoiceCount - 1) {
        sumLow = low;
        sumHigh = high;
    } else {
        sumLow = _mm_add_pd(sumLow, _mm_cvtps_pd(_mm_cvtpd_ps(low)));
        sumHigh = _mm_add_pd(sumHigh, _mm_cvtps_pd(_mm_cvtpd_ps(high)));
    }
}

inline __m128 outputOf(__m128d sumLow, __m128d sumHigh, __m128d gain) {
    return _mm_movelh_ps(_mm_cvtpd_ps(_mm_mul_pd(sumLow, gain)), _mm_cvtpd_ps(_mm_mul_pd(sumHigh, gain)));
}

// The sync edges of the four samples from i > 0, bit j for sample i + j.
inline unsigned groupEdges(const float* sync, int32_t i) {
    const __m128 zero = _mm_setzero_ps();
    const __m128 before = _mm_cmpge_ps(_mm_loadu_ps(sync + i - 1), zero);
    const __m128 now = _mm_cmpge_ps(_mm_loadu_ps(sync + i), zero);
    return static_cast<unsigned>(_mm_movemask_ps(_mm_andnot_ps(before, now)));
}

// The seven phases of a row as floats, in voice order (an eighth lane too).
inline void phasesOf(const Row& row, float* phases) {
    for (int k = 0; k < kPairs; ++k) _mm_storel_pi(reinterpret_cast<__m64*>(phases + 2 * k), row.pair[k]);
}

// One sample from its row, summed v6 + v5 + ... + v0 as renderUnison sums.
inline float unisonSample(const double* pairs, float indexScale, const Row& row) {
    float phases[2 * kPairs];
    phasesOf(row, phases);
    double sum = lookupOne(pairs, indexScale, phases[6]);  // enters the sum unrounded
    for (int v = 5; v >= 0; --v)
        sum = sum + static_cast<double>(static_cast<float>(lookupOne(pairs, indexScale, phases[v])));
    return static_cast<float>(sum * static_cast<double>(kUnisonGain));
}

}  // namespace

// The chain of four samples is interleaved with the lookups of the four
// before, which wait for nothing: the processor keeps both going at once.
void unisonLanesSse2(VoiceState& state, KernelSource source, const UnisonSteps& steps, const float* sync, float* output,
                     int32_t count, bool inOrder) {
    if (count <= 0) return;
    const __m128d twoPi = _mm_set1_pd(static_cast<double>(kTwoPi));
    const Lanes step{{_mm_setr_pd(steps.step[0], steps.step[1]), _mm_setr_pd(steps.step[2], steps.step[3]),
                      _mm_setr_pd(steps.step[4], steps.step[5]), _mm_setr_pd(steps.step[6], 0.0)}};
    const float* const phase = state.voicePhase;
    Lanes lanes{{_mm_cvtps_pd(_mm_setr_ps(phase[0], phase[1], 0.0f, 0.0f)),
                 _mm_cvtps_pd(_mm_setr_ps(phase[2], phase[3], 0.0f, 0.0f)),
                 _mm_cvtps_pd(_mm_setr_ps(phase[4], phase[5], 0.0f, 0.0f)),
                 _mm_cvtps_pd(_mm_setr_ps(phase[6], 0.0f, 0.0f, 0.0f))}};
    const __m128 scale = _mm_set1_ps(source.indexScale);
    const __m128d gain = _mm_set1_pd(static_cast<double>(kUnisonGain));
    const double* const pairs = &source.lookup->pairs[0][0];
    const int32_t groups = inOrder ? 0 : count / kGroup;
    float previous = state.prevSync;
    Row rows[kGroup];
    __m128 voices[kVoiceCount] = {};
    if (groups > 0) {
        for (int j = 0; j < kGroup; ++j) {
            rows[j] = chainStep(lanes, step, isSyncEdge(previous, sync[j]), twoPi);
            previous = sync[j];
        }
        columnsOf(rows, voices);
    }
    for (int32_t g = 0; g + 1 < groups; ++g) {
        // The lookups of group g beside the chain of group g + 1, two voices
        // a sample.
        const unsigned edges = groupEdges(sync, (g + 1) * kGroup);
        __m128d sumLow = _mm_setzero_pd(), sumHigh = _mm_setzero_pd();
        Index4 ix[kVoiceCount];
        for (int v = kVoiceCount - 1; v >= 0; --v) ix[v] = index4(scale, voices[v]);
#pragma GCC unroll 4
        for (int j = 0; j < kGroup; ++j) {
            rows[j] = chainStep(lanes, step, (edges >> j) & 1u, twoPi);
            for (int v = 6 - 2 * j; v >= 0 && v > 4 - 2 * j; --v) finish4(pairs, ix[v], v, sumLow, sumHigh);
        }
        _mm_storeu_ps(output + g * kGroup, outputOf(sumLow, sumHigh, gain));
        columnsOf(rows, voices);
    }
    if (groups > 0) {  // the last group's lookups, with no chain beside them
        __m128d sumLow = _mm_setzero_pd(), sumHigh = _mm_setzero_pd();
        Index4 ix[kVoiceCount];
        for (int v = kVoiceCount - 1; v >= 0; --v) ix[v] = index4(scale, voices[v]);
        for (int v = kVoiceCount - 1; v >= 0; --v) finish4(pairs, ix[v], v, sumLow, sumHigh);
        _mm_storeu_ps(output + (groups - 1) * kGroup, outputOf(sumLow, sumHigh, gain));
        previous = sync[groups * kGroup - 1];
    }
    for (int32_t i = groups * kGroup; i < count; ++i) {
        const float current = sync[i];
        const Row row = chainStep(lanes, step, isSyncEdge(previous, current), twoPi);
        previous = current;
        output[i] = unisonSample(pairs, source.indexScale, row);
    }
    Row last;
    for (int k = 0; k < kPairs; ++k) last.pair[k] = _mm_cvtpd_ps(lanes.pair[k]);
    float phases[2 * kPairs];
    phasesOf(last, phases);
    for (int v = 0; v < kVoiceCount; ++v) state.voicePhase[v] = phases[v];
    state.prevSync = previous;
}
