#include "voice_kernels.h"

#include "kernel_lookups.h"

// The single-voice kernels live apart.
#include "single_voice_kernels.h"

#include <emmintrin.h>
#include <immintrin.h>

#include <algorithm>
#include <bit>
#include <cstdint>
#include <type_traits>

#include "unison_lanes.h"

namespace {

using kernel_lookups::lookup8;
using kernel_lookups::lookupOne;
using kernel_lookups::Offsets;
using kernel_lookups::offsetsOf;
using kernel_lookups::pairsOf;
using kernel_lookups::writesAhead;

constexpr int kChunk = 64;  // samples a pass; the sync edges of a chunk fit one 64-bit mask
constexpr int kGroup = 8;   // phases written at once
// Steps above this leave fewer than 16 samples between wraps: the phases are
// then advanced one by one, which costs less than stretches that keep
// ending.
constexpr float kLongStep = kTwoPi / 16.0f;

using Phases = float[kChunk + kGroup];  // a group may be written past the chunk

// ---- Pass 1: sync edges ----

// Bit i: sample i of the chunk is a rising edge. `previous` is the Sync
// sample before the chunk, and becomes its last one.
uint64_t syncEdgesSse2(const float* sync, int n, float& previous) {
    uint64_t edges = isSyncEdge(previous, sync[0]) ? 1u : 0u;
    const __m128 zero = _mm_setzero_ps();
    int i = 1;
    for (; i + 4 <= n; i += 4) {
        const __m128 before = _mm_cmpge_ps(_mm_loadu_ps(sync + i - 1), zero);
        const __m128 now = _mm_cmpge_ps(_mm_loadu_ps(sync + i), zero);
        edges |= static_cast<uint64_t>(_mm_movemask_ps(_mm_andnot_ps(before, now))) << i;
    }
    for (; i < n; ++i)
        if (isSyncEdge(sync[i - 1], sync[i])) edges |= uint64_t{1} << i;
    previous = sync[n - 1];
    return edges;
}

// ---- Pass 2: phases ----

// Voice 0, whose step is a float.
struct FloatStep {
    float step;

    // Steps the stretches serve: not negative, not NaN, not long.
    bool stretchable() const { return step >= 0.0f && step <= kLongStep; }
    float advance(float phase) const { return advancePhaseByFloat(phase, step); }
    float atEdge() const { return 0.0f; }
    // The advance without its wrap test: what the phase becomes below 2*pi.
    float raw(float phase) const { return phase + step; }
    // Below four steps the binades hold a sample or two each: a stretch
    // would not pay for its start there.
    float shortBinadesBelow() const { return 4.0f * step; }
};

// Voices 1 to 6, whose steps are doubles.
struct DoubleStep {
    double step;

    bool stretchable() const { return step >= 0.0 && step <= static_cast<double>(kLongStep); }
    float advance(float phase) const { return advancePhase(phase, step); }
    // An edge sets the phase to 0 before the voice's own advance.
    float atEdge() const { return advancePhase(0.0f, step); }
    float raw(float phase) const { return static_cast<float>(static_cast<double>(phase) + step); }
    float shortBinadesBelow() const { return static_cast<float>(4.0 * step); }
};

// A stretch of phases computed at once. Let phase lie in the binade
// [2^e, 2^(e+1)), whose floats are whole multiples of u = 2^(e-23), and let
// `limit` be 2^(e+1) or 2*pi, whichever is lower. For x a multiple of u in
// the binade, x + step (for a double step: x + step rounded to double,
// whose rounding then does not depend on x either) rounds to x + delta with
// the same delta for every such x, as long as x + step stays below the
// limit: no wrap, and the same grid. The one exception is a step that falls
// exactly halfway between two multiples of u, whose rounding to even depends
// on x; but from an x with even multiple the result has an even multiple
// again, so once two consecutive advances add the same delta, every later
// one does. Hence: if the advance of phase is phase + delta and the advance
// of that is phase + 2 * delta, the phases that follow are phase + j *
// delta, exactly, for as long as they stay below the limit (each is then a
// float, and the float sum phase + float(j) * delta is it).
struct Stretch {
    float limit = 0.0f;  // 0: no stretch here, advance one by one
    float delta = 0.0f;

    template <class Step>
    void startAt(float phase, const Step& step) {
        limit = 0.0f;
        if (!(phase >= step.shortBinadesBelow())) return;
        const float first = step.raw(phase);
        const float d = first - phase;
        const float top = std::bit_cast<float>((std::bit_cast<uint32_t>(phase) & 0x7F800000u) + 0x00800000u);
        const float end = top < kTwoPi ? top : kTwoPi;
        if (first == phase + d && step.raw(first) == first + d && first + d < end) {
            delta = d;
            limit = end;
        }
    }
};

// The phases of one voice for the n samples of a chunk, from `phase`, the
// phase before it; returns the phase after it. Within a stretch eight
// phases are written at once; a group that reaches the limit or holds a
// sync edge takes the phases before that, then one plain advance, and a new
// stretch starts from there.
template <class Step>
float phasesOf(float phase, const Step& step, uint64_t edges, int n, float* out) {
    int i = 0;
    if (step.stretchable()) {
        const __m128 lanesLow = _mm_setr_ps(1.0f, 2.0f, 3.0f, 4.0f), lanesHigh = _mm_setr_ps(5.0f, 6.0f, 7.0f, 8.0f);
        Stretch stretch;
        stretch.startAt(phase, step);
        __m128 offsetsLow = _mm_mul_ps(lanesLow, _mm_set1_ps(stretch.delta));
        __m128 offsetsHigh = _mm_mul_ps(lanesHigh, _mm_set1_ps(stretch.delta));
        float delta8 = 8.0f * stretch.delta;
        while (i + kGroup <= n) {
            if (stretch.limit == 0.0f) {  // no stretch here: one plain advance
                phase = (edges >> i) & 1u ? step.atEdge() : step.advance(phase);
                out[i++] = phase;
                stretch.startAt(phase, step);
                offsetsLow = _mm_mul_ps(lanesLow, _mm_set1_ps(stretch.delta));
                offsetsHigh = _mm_mul_ps(lanesHigh, _mm_set1_ps(stretch.delta));
                delta8 = 8.0f * stretch.delta;
                continue;
            }
            const unsigned groupEdges = static_cast<unsigned>(edges >> i) & 0xFFu;
            const __m128 start = _mm_set1_ps(phase);
            const __m128 q0 = _mm_add_ps(start, offsetsLow), q1 = _mm_add_ps(start, offsetsHigh);
            _mm_storeu_ps(out + i, q0);
            _mm_storeu_ps(out + i + 4, q1);
            const float end = phase + delta8;  // lane 7, as its lane computes it
            if (groupEdges == 0 && end < stretch.limit) [[likely]] {
                phase = end;
                i += kGroup;
                continue;
            }
            const __m128 limit = _mm_set1_ps(stretch.limit);
            const unsigned below = (static_cast<unsigned>(_mm_movemask_ps(_mm_cmplt_ps(q0, limit))) |
                                    static_cast<unsigned>(_mm_movemask_ps(_mm_cmplt_ps(q1, limit))) << 4) &
                                   ~groupEdges;
            const int good = __builtin_ctz(~below);
            if (good > 0) phase = phase + static_cast<float>(good) * stretch.delta;
            i += good;
            phase = (edges >> i) & 1u ? step.atEdge() : step.advance(phase);
            out[i++] = phase;
            stretch.startAt(phase, step);
            offsetsLow = _mm_mul_ps(lanesLow, _mm_set1_ps(stretch.delta));
            offsetsHigh = _mm_mul_ps(lanesHigh, _mm_set1_ps(stretch.delta));
            delta8 = 8.0f * stretch.delta;
        }
    }
    for (; i < n; ++i) {
        phase = (edges >> i) & 1u ? step.atEdge() : step.advance(phase);
        out[i] = phase;
    }
    return phase;
}

// ---- Pass 3: lookups ----

// Four lookups. The float product of a phase and the scale is their double
// product rounded once (the double product of two floats is exact), and the
// conversion rounds to nearest, ties to even, as the rounding shift does.
inline void lookup4(const LookupTable& table, __m128 scale, const float* phases, __m128d& low, __m128d& high) {
    const __m128 x = _mm_mul_ps(_mm_loadu_ps(phases), scale);
    const __m128i n = _mm_cvtps_epi32(x);
    const __m128 f = _mm_sub_ps(x, _mm_cvtepi32_ps(n));
    const __m128d p0 = _mm_loadu_pd(table.pairs[_mm_cvtsi128_si32(n)]);
    const __m128d p1 = _mm_loadu_pd(table.pairs[_mm_cvtsi128_si32(_mm_shuffle_epi32(n, 1))]);
    const __m128d p2 = _mm_loadu_pd(table.pairs[_mm_cvtsi128_si32(_mm_shuffle_epi32(n, 2))]);
    const __m128d p3 = _mm_loadu_pd(table.pairs[_mm_cvtsi128_si32(_mm_shuffle_epi32(n, 3))]);
    low = _mm_add_pd(_mm_unpacklo_pd(p0, p1), _mm_mul_pd(_mm_unpackhi_pd(p0, p1), _mm_cvtps_pd(f)));
    high = _mm_add_pd(_mm_unpacklo_pd(p2, p3), _mm_mul_pd(_mm_unpackhi_pd(p2, p3), _mm_cvtps_pd(_mm_movehl_ps(f, f))));
}

inline float unisonOne(const LookupTable& table, float indexScale, const Phases* phases, int i) {
    double sum = lookupOne(table, indexScale, phases[6][i]);  // enters the sum unrounded
    for (int v = 5; v >= 0; --v)
        sum = sum + static_cast<double>(static_cast<float>(lookupOne(table, indexScale, phases[v][i])));
    return static_cast<float>(sum * static_cast<double>(kUnisonGain));
}

void unisonLookupsSse2(const LookupTable& table, float indexScale, const Phases* phases, float* out, int n) {
    const __m128 scale = _mm_set1_ps(indexScale);
    const __m128d gain = _mm_set1_pd(kUnisonGain);
    int i = 0;
    for (; i + 4 <= n; i += 4) {
        __m128d sumLow, sumHigh;
        lookup4(table, scale, phases[6] + i, sumLow, sumHigh);
        for (int v = 5; v >= 0; --v) {
            __m128d low, high;
            lookup4(table, scale, phases[v] + i, low, high);
            sumLow = _mm_add_pd(sumLow, _mm_cvtps_pd(_mm_cvtpd_ps(low)));
            sumHigh = _mm_add_pd(sumHigh, _mm_cvtps_pd(_mm_cvtpd_ps(high)));
        }
        _mm_storeu_ps(out + i,
                      _mm_movelh_ps(_mm_cvtpd_ps(_mm_mul_pd(sumLow, gain)), _mm_cvtpd_ps(_mm_mul_pd(sumHigh, gain))));
    }
    for (; i < n; ++i) out[i] = unisonOne(table, indexScale, phases, i);
}

// AVX2 alone, never FMA: with no fused instruction in the target, nothing
// can be contracted whatever the compiler's defaults.
#define AVX2_KERNEL __attribute__((target("avx2")))

AVX2_KERNEL inline __m256 toFloats(__m256d low, __m256d high) {
    return _mm256_insertf128_ps(_mm256_castps128_ps256(_mm256_cvtpd_ps(low)), _mm256_cvtpd_ps(high), 1);
}

// syncEdgesSse2, eight samples a compare.
AVX2_KERNEL uint64_t syncEdgesAvx2(const float* sync, int n, float& previous) {
    uint64_t edges = isSyncEdge(previous, sync[0]) ? 1u : 0u;
    const __m256 zero = _mm256_setzero_ps();
    int i = 1;
    for (; i + 8 <= n; i += 8) {
        const __m256 before = _mm256_cmp_ps(_mm256_loadu_ps(sync + i - 1), zero, _CMP_GE_OQ);
        const __m256 now = _mm256_cmp_ps(_mm256_loadu_ps(sync + i), zero, _CMP_GE_OQ);
        edges |= static_cast<uint64_t>(_mm256_movemask_ps(_mm256_andnot_ps(before, now))) << i;
    }
    for (; i < n; ++i)
        if (isSyncEdge(sync[i - 1], sync[i])) edges |= uint64_t{1} << i;
    previous = sync[n - 1];
    return edges;
}

// phasesOf with eight lanes in one register.
template <class Step>
AVX2_KERNEL float phasesOfAvx2(float phase, const Step& step, uint64_t edges, int n, float* out) {
    int i = 0;
    if (step.stretchable()) {
        const __m256 lanes = _mm256_setr_ps(1.0f, 2.0f, 3.0f, 4.0f, 5.0f, 6.0f, 7.0f, 8.0f);
        Stretch stretch;
        stretch.startAt(phase, step);
        __m256 offsets = _mm256_mul_ps(lanes, _mm256_set1_ps(stretch.delta));
        float delta8 = 8.0f * stretch.delta;
        while (i + kGroup <= n) {
            if (stretch.limit == 0.0f) {
                phase = (edges >> i) & 1u ? step.atEdge() : step.advance(phase);
                out[i++] = phase;
                stretch.startAt(phase, step);
                offsets = _mm256_mul_ps(lanes, _mm256_set1_ps(stretch.delta));
                delta8 = 8.0f * stretch.delta;
                continue;
            }
            const unsigned groupEdges = static_cast<unsigned>(edges >> i) & 0xFFu;
            const __m256 q = _mm256_add_ps(_mm256_set1_ps(phase), offsets);
            _mm256_storeu_ps(out + i, q);
            const float end = phase + delta8;
            if (groupEdges == 0 && end < stretch.limit) [[likely]] {
                phase = end;
                i += kGroup;
                continue;
            }
            const unsigned below =
                static_cast<unsigned>(_mm256_movemask_ps(_mm256_cmp_ps(q, _mm256_set1_ps(stretch.limit), _CMP_LT_OQ))) &
                ~groupEdges;
            const int good = __builtin_ctz(~below);
            if (good > 0) phase = phase + static_cast<float>(good) * stretch.delta;
            i += good;
            phase = (edges >> i) & 1u ? step.atEdge() : step.advance(phase);
            out[i++] = phase;
            stretch.startAt(phase, step);
            offsets = _mm256_mul_ps(lanes, _mm256_set1_ps(stretch.delta));
            delta8 = 8.0f * stretch.delta;
        }
    }
    for (; i < n; ++i) {
        phase = (edges >> i) & 1u ? step.atEdge() : step.advance(phase);
        out[i] = phase;
    }
    return phase;
}

AVX2_KERNEL float floatPhasesAvx2(float phase, const FloatStep& step, uint64_t edges, int n, float* out) {
    return phasesOfAvx2(phase, step, edges, n, out);
}
AVX2_KERNEL float doublePhasesAvx2(float phase, const DoubleStep& step, uint64_t edges, int n, float* out) {
    return phasesOfAvx2(phase, step, edges, n, out);
}

AVX2_KERNEL void unisonLookupsAvx2(const LookupTable& table, float indexScale, const Phases* phases, float* out,
                                   int n) {
    const __m256 scale = _mm256_set1_ps(indexScale);
    const __m256d gain = _mm256_set1_pd(kUnisonGain);
    int i = 0;
    for (; i + 8 <= n; i += 8) {
        __m256d sumLow, sumHigh;
        lookup8(table, scale, _mm256_loadu_ps(phases[6] + i), sumLow, sumHigh);
        for (int v = 5; v >= 0; --v) {
            __m256d low, high;
            lookup8(table, scale, _mm256_loadu_ps(phases[v] + i), low, high);
            sumLow = _mm256_add_pd(sumLow, _mm256_cvtps_pd(_mm256_cvtpd_ps(low)));
            sumHigh = _mm256_add_pd(sumHigh, _mm256_cvtps_pd(_mm256_cvtpd_ps(high)));
        }
        _mm256_storeu_ps(out + i, toFloats(_mm256_mul_pd(sumLow, gain), _mm256_mul_pd(sumHigh, gain)));
    }
    for (; i < n; ++i) out[i] = unisonOne(table, indexScale, phases, i);
}

// ---- The loops ----

float floatPhasesSse2(float phase, const FloatStep& step, uint64_t edges, int n, float* out) {
    return phasesOf(phase, step, edges, n, out);
}
float doublePhasesSse2(float phase, const DoubleStep& step, uint64_t edges, int n, float* out) {
    return phasesOf(phase, step, edges, n, out);
}

// The passes of one instruction set.
struct Sse2Passes {
    static constexpr auto syncEdges = &syncEdgesSse2;
    static constexpr auto floatPhases = &floatPhasesSse2;
    static constexpr auto doublePhases = &doublePhasesSse2;
    static constexpr auto unisonLookups = &unisonLookupsSse2;
};
struct Avx2Passes {
    static constexpr auto syncEdges = &syncEdgesAvx2;
    static constexpr auto floatPhases = &floatPhasesAvx2;
    static constexpr auto doublePhases = &doublePhasesAvx2;
    static constexpr auto unisonLookups = &unisonLookupsAvx2;
};

template <class Passes>
void unison(VoiceState& state, KernelSource source, float detuneStep, const float* sync, float* output, int32_t count) {
    if (count <= 0) return;
    // The steps exactly as renderUnison takes them.
    const UnisonSteps steps = unisonStepsOf(state.phaseIncrement, detuneStep);
    // SSE2 tries its voices-in-lanes kernel (unison_lanes_sse2.cpp) first;
    // AVX2 has tried its own before it comes here (unisonAvx2).
    if constexpr (std::is_same_v<Passes, Sse2Passes>) {
        if (unisonLanesServe(state, steps)) {
            unisonLanesSse2(state, source, steps, sync, output, count, writesAhead(sync, output, count));
            return;
        }
    }
    const FloatStep main{state.phaseIncrement};
    const DoubleStep detuned[kVoiceCount - 1] = {{steps.step[1]}, {steps.step[2]}, {steps.step[3]},
                                                 {steps.step[4]}, {steps.step[5]}, {steps.step[6]}};
    const int32_t chunk = writesAhead(sync, output, count) ? 1 : kChunk;
    // Copied one by one: seven floats are no reason to call the C library.
    float phase[kVoiceCount];
    for (int v = 0; v < kVoiceCount; ++v) phase[v] = state.voicePhase[v];
    float previous = state.prevSync;
    Phases phases[kVoiceCount];
    for (int32_t done = 0; done < count;) {
        const int n = static_cast<int>(std::min(chunk, count - done));
        const uint64_t edges = Passes::syncEdges(sync + done, n, previous);
        phase[0] = Passes::floatPhases(phase[0], main, edges, n, phases[0]);
        for (int v = 1; v < kVoiceCount; ++v)
            phase[v] = Passes::doublePhases(phase[v], detuned[v - 1], edges, n, phases[v]);
        Passes::unisonLookups(*source.lookup, source.indexScale, phases, output + done, n);
        done += n;
    }
    for (int v = 0; v < kVoiceCount; ++v) state.voicePhase[v] = phase[v];
    state.prevSync = previous;
}

// ---- Unison with the voices in lanes (AVX2) ----

// The seven phases side by side, as doubles that each hold a float: voices 0
// to 3 in one register, 4 to 6 and a silent eighth lane (step 0, phase 0) in
// the other. Each sample advances every lane the plain way, a = step + phase
// in double, stored as a float, a - 2*pi where a is at or above 2*pi: voice
// 0's float step taken as a double gives advancePhaseByFloat's bits. One
// chain of adds, compares and roundings thus serves all seven voices, and
// the lookups of a sample run beside the chain of the next. The roundings to
// float are done as integers on the doubles' bits: the chain is then adds,
// masks and blends of a cycle or three, where the conversions there and back
// take ten.
//
// Taken only for the states unisonLanesServe (unison_lanes.h) accepts; any
// other state takes the stretch kernel.

// Advances every lane; `phase` becomes the new phases as doubles, and the
// same phases are returned as floats.
AVX2_KERNEL inline __m128 advanceLanes(__m256d& phase, __m256d step, __m256d twoPi) {
    const __m256d a = _mm256_add_pd(step, phase);
    // a - 2*pi is negative exactly where a is below 2*pi (a is never NaN
    // here): its sign chooses.
    const __m256d less = _mm256_sub_pd(a, twoPi);
    const __m256i b = _mm256_castpd_si256(_mm256_blendv_pd(less, a, less));
    // b rounded to float precision, ties to even, as integers: adding half a
    // float ulp and truncating rounds half up, which differs only at a tie
    // below an even float, and truncating b itself rounds down correctly
    // there and wherever the dropped bits are below half: so b is kept
    // wherever the float's last bit and the dropped bits are at most
    // 0x10000000 (x - 0x10000001 is negative: its sign chooses).
    const __m256i keep = _mm256_set1_epi64x(~int64_t{0x1FFFFFFF});
    const __m256i up = _mm256_add_epi64(b, _mm256_set1_epi64x(0x10000000));
    const __m256i atMostHalf =
        _mm256_sub_epi64(_mm256_and_si256(b, _mm256_set1_epi64x(0x3FFFFFFF)), _mm256_set1_epi64x(0x10000001));
    const __m256i r =
        _mm256_and_si256(_mm256_castpd_si256(_mm256_blendv_pd(_mm256_castsi256_pd(up), _mm256_castsi256_pd(b),
                                                              _mm256_castsi256_pd(atMostHalf))),
                         keep);
    phase = _mm256_castsi256_pd(r);
    return _mm256_cvtpd_ps(phase);
}

// The seven lookups of one sample, v0 to v5 rounded to float, summed v6 +
// v5 + ... + v0 in double, times the gain, rounded to float.
AVX2_KERNEL inline float unisonSampleAvx2(const LookupTable& table, __m256 scale, __m256 phases) {
    __m256d low, high;
    lookup8(table, scale, phases, low, high);
    const __m256d lowRounded = _mm256_cvtps_pd(_mm256_cvtpd_ps(low));
    // Voices 4 and 5 rounded, voice 6 unrounded (lane 7 is not read).
    const __m256d highRounded = _mm256_blend_pd(_mm256_cvtps_pd(_mm256_cvtpd_ps(high)), high, 0b1100);
    const __m128d v01 = _mm256_castpd256_pd128(lowRounded), v23 = _mm256_extractf128_pd(lowRounded, 1);
    const __m128d v45 = _mm256_castpd256_pd128(highRounded), v67 = _mm256_extractf128_pd(highRounded, 1);
    __m128d sum = _mm_add_sd(v67, _mm_unpackhi_pd(v45, v45));
    sum = _mm_add_sd(sum, v45);
    sum = _mm_add_sd(sum, _mm_unpackhi_pd(v23, v23));
    sum = _mm_add_sd(sum, v23);
    sum = _mm_add_sd(sum, _mm_unpackhi_pd(v01, v01));
    sum = _mm_add_sd(sum, v01);
    return _mm_cvtss_f32(_mm_cvtsd_ss(_mm_setzero_ps(), _mm_mul_sd(sum, _mm_set_sd(kUnisonGain))));
}

// The phases of one sample: voices 0 to 3, and 4 to 6 with the silent lane.
struct Row {
    __m128 low, high;
};

// rows[j] lane v becomes columns[v] lane j. Rows j and j + 4 share a
// register, so that a 4 x 4 transpose within each half finishes the job.
AVX2_KERNEL inline void transpose4(const Row* rows, bool high, __m256* columns) {
    __m256 a[4];
    for (int j = 0; j < 4; ++j)
        a[j] = _mm256_insertf128_ps(_mm256_castps128_ps256(high ? rows[j].high : rows[j].low),
                                    high ? rows[j + 4].high : rows[j + 4].low, 1);
    const __m256 t0 = _mm256_unpacklo_ps(a[0], a[1]), t1 = _mm256_unpackhi_ps(a[0], a[1]);
    const __m256 t2 = _mm256_unpacklo_ps(a[2], a[3]), t3 = _mm256_unpackhi_ps(a[2], a[3]);
    columns[0] = _mm256_shuffle_ps(t0, t2, 0x44);
    columns[1] = _mm256_shuffle_ps(t0, t2, 0xEE);
    columns[2] = _mm256_shuffle_ps(t1, t3, 0x44);
    columns[3] = _mm256_shuffle_ps(t1, t3, 0xEE);
}
AVX2_KERNEL inline void transpose8(const Row* rows, __m256* columns) {
    transpose4(rows, false, columns);
    transpose4(rows, true, columns + 4);
}

// One sample of the chain: every lane advanced (from 0 at a sync edge, and
// voice 0 then at 0 itself); returns the seven phases as floats.
AVX2_KERNEL inline Row chainStep(__m256d& low, __m256d& high, bool edge, __m256d stepLow, __m256d stepHigh,
                                 __m256d twoPi) {
    if (edge) [[unlikely]] {
        low = _mm256_setzero_pd();
        high = _mm256_setzero_pd();
    }
    __m128 first = advanceLanes(low, stepLow, twoPi);
    const __m128 second = advanceLanes(high, stepHigh, twoPi);
    if (edge) [[unlikely]] {
        low = _mm256_blend_pd(low, _mm256_setzero_pd(), 0b0001);
        first = _mm_blend_ps(first, _mm_setzero_ps(), 0b0001);
    }
    return {first, second};
}

// Voice v's eight table positions, as doubled indexes (a pair is two
// doubles, so the loads scale them by 8 themselves), and the fractions. On
// x86_64 two indexes leave a vector in one 64-bit move. A group takes all
// seven voices' positions before their lookups, which then wait on nothing.
struct VoiceIndex {
    __m256 f;
#if defined(__x86_64__)
    uint64_t q[4];
#else
    uint32_t n[8];
#endif
};
AVX2_KERNEL inline VoiceIndex indexVoice(__m256 scale, __m256 phases) {
    const __m256 x = _mm256_mul_ps(phases, scale);
    const __m256i n = _mm256_cvtps_epi32(x);
    VoiceIndex r;
    r.f = _mm256_sub_ps(x, _mm256_cvtepi32_ps(n));
    const __m256i n2 = _mm256_add_epi32(n, n);
    __m128i a = _mm256_castsi256_si128(n2), b = _mm256_extracti128_si256(n2, 1);
#if defined(__x86_64__)
    r.q[0] = static_cast<uint64_t>(_mm_cvtsi128_si64(a));
    r.q[1] = static_cast<uint64_t>(_mm_cvtsi128_si64(_mm_unpackhi_epi64(a, a)));
    r.q[2] = static_cast<uint64_t>(_mm_cvtsi128_si64(b));
    r.q[3] = static_cast<uint64_t>(_mm_cvtsi128_si64(_mm_unpackhi_epi64(b, b)));
#else
    for (int i = 0; i < 4; ++i) {
        r.n[i] = static_cast<uint32_t>(_mm_cvtsi128_si32(a));
        r.n[i + 4] = static_cast<uint32_t>(_mm_cvtsi128_si32(b));
        a = _mm_shuffle_epi32(a, 0x39);
        b = _mm_shuffle_epi32(b, 0x39);
    }
#endif
    return r;
}
AVX2_KERNEL inline __m256d pairsAt(const double* base, uint64_t a, uint64_t b) {
    return _mm256_insertf128_pd(_mm256_castpd128_pd256(_mm_loadu_pd(base + a)), _mm_loadu_pd(base + b), 1);
}
// Voice v's eight lookups added to the sum of the voices above it, rounded
// to float first (voice 6, which starts the sum, is not).
AVX2_KERNEL inline void finishVoice(const double* base, const VoiceIndex& ix, int v, __m256d& sumLow,
                                    __m256d& sumHigh) {
#if defined(__x86_64__)
    constexpr uint64_t m = 0xFFFFFFFFu;
    const __m256d p02 = pairsAt(base, ix.q[0] & m, ix.q[1] & m), p13 = pairsAt(base, ix.q[0] >> 32, ix.q[1] >> 32);
    const __m256d p46 = pairsAt(base, ix.q[2] & m, ix.q[3] & m), p57 = pairsAt(base, ix.q[2] >> 32, ix.q[3] >> 32);
#else
    const __m256d p02 = pairsAt(base, ix.n[0], ix.n[2]), p13 = pairsAt(base, ix.n[1], ix.n[3]);
    const __m256d p46 = pairsAt(base, ix.n[4], ix.n[6]), p57 = pairsAt(base, ix.n[5], ix.n[7]);
#endif
    const __m256d low =
        _mm256_add_pd(_mm256_unpacklo_pd(p02, p13),
                      _mm256_mul_pd(_mm256_unpackhi_pd(p02, p13), _mm256_cvtps_pd(_mm256_castps256_ps128(ix.f))));
    const __m256d high =
        _mm256_add_pd(_mm256_unpacklo_pd(p46, p57),
                      _mm256_mul_pd(_mm256_unpackhi_pd(p46, p57), _mm256_cvtps_pd(_mm256_extractf128_ps(ix.f, 1))));
    if (v == 6) {
        sumLow = low;
        sumHigh = high;
    } else {
        sumLow = _mm256_add_pd(sumLow, _mm256_cvtps_pd(_mm256_cvtpd_ps(low)));
        sumHigh = _mm256_add_pd(sumHigh, _mm256_cvtps_pd(_mm256_cvtpd_ps(high)));
    }
}

// The sync edges of the eight samples from i > 0, bit j for sample i + j.
AVX2_KERNEL inline unsigned groupEdgesAvx2(const float* sync, int32_t i) {
    const __m256 zero = _mm256_setzero_ps();
    const __m256 before = _mm256_cmp_ps(_mm256_loadu_ps(sync + i - 1), zero, _CMP_GE_OQ);
    const __m256 now = _mm256_cmp_ps(_mm256_loadu_ps(sync + i), zero, _CMP_GE_OQ);
    return static_cast<unsigned>(_mm256_movemask_ps(_mm256_andnot_ps(before, now)));
}

// The whole call in lanes; `steps` are the seven steps as renderUnison
// takes them (voice 0's float step as a double). The chain of eight samples
// is interleaved with the lookups of the eight before, which wait for
// nothing: the processor then keeps both going at once. Group g + 1 reads
// its sync samples before group g's output is stored, so output may be
// sync itself or lie before it; output starting inside sync past its first
// sample takes the sample-by-sample loop, the plain order.
AVX2_KERNEL void unisonLanesAvx2(VoiceState& state, KernelSource source, const double* steps, const float* sync,
                                 float* output, int32_t count) {
    const __m256d twoPi = _mm256_set1_pd(static_cast<double>(kTwoPi));
    const __m256d stepLow = _mm256_loadu_pd(steps), stepHigh = _mm256_setr_pd(steps[4], steps[5], steps[6], 0.0);
    __m256d low = _mm256_cvtps_pd(_mm_loadu_ps(state.voicePhase));
    __m256d high = _mm256_cvtps_pd(_mm_setr_ps(state.voicePhase[4], state.voicePhase[5], state.voicePhase[6], 0.0f));
    const __m256 scale = _mm256_set1_ps(source.indexScale);
    const __m256d gain = _mm256_set1_pd(kUnisonGain);
    const LookupTable& table = *source.lookup;
    const double* const base = &table.pairs[0][0];
    const int32_t groups = writesAhead(sync, output, count) ? 0 : count / kGroup;
    float previous = state.prevSync;
    Row rows[kGroup];
    __m256 voices[kGroup] = {};
    if (groups > 0) {
        for (int j = 0; j < kGroup; ++j) {
            rows[j] = chainStep(low, high, isSyncEdge(previous, sync[j]), stepLow, stepHigh, twoPi);
            previous = sync[j];
        }
        transpose8(rows, voices);
    }
    for (int32_t g = 0; g + 1 < groups; ++g) {
        // The lookups of group g beside the chain of group g + 1.
        const unsigned edges = groupEdgesAvx2(sync, (g + 1) * kGroup);
        __m256d sumLow = _mm256_setzero_pd(), sumHigh = _mm256_setzero_pd();
        VoiceIndex ix[kVoiceCount];
#pragma GCC unroll 8
        for (int v = 6; v >= 0; --v) ix[v] = indexVoice(scale, voices[v]);
#pragma GCC unroll 8
        for (int j = 0; j < kGroup; ++j) {
            rows[j] = chainStep(low, high, (edges >> j) & 1u, stepLow, stepHigh, twoPi);
            if (j < kVoiceCount) finishVoice(base, ix[6 - j], 6 - j, sumLow, sumHigh);
        }
        _mm256_storeu_ps(output + g * kGroup, toFloats(_mm256_mul_pd(sumLow, gain), _mm256_mul_pd(sumHigh, gain)));
        transpose8(rows, voices);
    }
    if (groups > 0) {  // the last group's lookups, with no chain beside them
        __m256d sumLow = _mm256_setzero_pd(), sumHigh = _mm256_setzero_pd();
        VoiceIndex ix[kVoiceCount];
#pragma GCC unroll 8
        for (int v = 6; v >= 0; --v) ix[v] = indexVoice(scale, voices[v]);
#pragma GCC unroll 8
        for (int v = 6; v >= 0; --v) finishVoice(base, ix[v], v, sumLow, sumHigh);
        _mm256_storeu_ps(output + (groups - 1) * kGroup,
                         toFloats(_mm256_mul_pd(sumLow, gain), _mm256_mul_pd(sumHigh, gain)));
    }
    if (groups > 0) previous = sync[groups * kGroup - 1];
    for (int32_t i = groups * kGroup; i < count; ++i) {
        const float current = sync[i];
        const Row row = chainStep(low, high, isSyncEdge(previous, current), stepLow, stepHigh, twoPi);
        const __m256 phases = _mm256_insertf128_ps(_mm256_castps128_ps256(row.low), row.high, 1);
        previous = current;
        output[i] = unisonSampleAvx2(table, scale, phases);
    }
    float phases[8];
    _mm_storeu_ps(phases, _mm256_cvtpd_ps(low));
    _mm_storeu_ps(phases + 4, _mm256_cvtpd_ps(high));
    for (int v = 0; v < kVoiceCount; ++v) state.voicePhase[v] = phases[v];
    state.prevSync = previous;
}

// Unison: the lanes where the state allows them, the stretch kernel
// otherwise.
AVX2_KERNEL void unisonAvx2(VoiceState& state, KernelSource source, float detuneStep, const float* sync, float* output,
                            int32_t count) {
    if (count <= 0) return;
    const UnisonSteps steps = unisonStepsOf(state.phaseIncrement, detuneStep);
    if (unisonLanesServe(state, steps))
        unisonLanesAvx2(state, source, steps.step, sync, output, count);
    else
        unison<Avx2Passes>(state, source, detuneStep, sync, output, count);
}

constexpr VoiceKernels kSse2Kernels{InstructionSet::Sse2, &singleVoiceSse2, &unison<Sse2Passes>};
constexpr VoiceKernels kAvx2Kernels{InstructionSet::Avx2, &singleVoiceAvx2, &unisonAvx2};

}  // namespace

const VoiceKernels& voiceKernels(InstructionSet set) {
    return set == InstructionSet::Avx2 ? kAvx2Kernels : kSse2Kernels;
}
