// The voice kernels of every instruction set this processor has, each on
// its own: bit for bit against the step-by-step LiteralOscillator over random
// stretches, pitches, sync patterns, detunes, waves, call sizes and start
// offsets; against the plain loops of voice_renderer.h for the states and
// steps the literal rendering does not cover (phases at and near 2*pi,
// steps outside [0, 2*pi), not-a-number inputs), final state included; and
// with buffers that share memory or stand against inaccessible pages.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "fenced_floats.h"
#include "harmonic_sines.h"
#include "instruction_set.h"
#include "literal_oscillator.h"
#include "signal_checks.h"
#include "voice_kernels.h"
#include "voice_renderer.h"
#include "wavetable.h"

namespace {

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

std::vector<InstructionSet> availableSets() {
    std::vector<InstructionSet> sets;
    for (InstructionSet set : kInstructionSets)
        if (instructionSetAvailable(set)) sets.push_back(set);
    return sets;
}

// One wavetable with its lookup table, as an instance holds them.
struct Tables {
    explicit Tables(int16_t wave) { build(wave); }
    void build(int16_t wave) {
        clearWavetable(wavetable);
        buildWavetable(wavetable, kHarmonicAmplitudes, harmonicSines(), wave);
        deriveLookupTable(wavetable, lookup);
    }
    KernelSource kernelSource() const { return {&lookup, kIndexScale}; }
    WaveSource plainSource() const { return {wavetable, kIndexScale}; }
    float wavetable[kWavetableLength];
    LookupTable lookup;
};

// The per-call work of the module's render around one set's kernels.
class KernelRig {
public:
    KernelRig(InstructionSet set, float sampleRate) : kernels_(voiceKernels(set)), tables_(1) {
        invSampleRate_ = inverseOf(sampleRate);
    }
    void render(const float* pitch, const float* detune, const float* sync, float* out, int32_t start, int32_t count,
                int16_t wave, int16_t unison) {
        const float detuneStep = detuneStepOf(detune[start]);
        if (wave != builtWave_) {
            builtWave_ = wave;
            tables_.build(wave);
        }
        const float p = clampPitch(pitch[start]);
        if (p != lastPitch_ && !std::isnan(p)) {
            lastPitch_ = p;
            voices_.phaseIncrement = phaseIncrementOf(p, invSampleRate_);
        }
        if (unison == 0) kernels_.single(voices_, tables_.kernelSource(), sync + start, out + start, count);
        if (unison == 1) kernels_.unison(voices_, tables_.kernelSource(), detuneStep, sync + start, out + start, count);
    }

private:
    const VoiceKernels& kernels_;
    Tables tables_;
    VoiceState voices_;
    float invSampleRate_;
    float lastPitch_ = -20.0f;
    int16_t builtWave_ = 1;
};

// Sync inputs that reach every path of the edge search.
std::vector<float> syncPattern(std::mt19937& random, int kind, int length) {
    std::vector<float> sync(static_cast<std::size_t>(length), 0.0f);
    const int period = std::uniform_int_distribution<int>(2, 700)(random);
    const float values[] = {-1.0f, -0.0f, 0.0f, 0.5f, kNaN, -kInf, 1e-40f, -1e-40f};
    for (int i = 0; i < length; ++i) {
        float& s = sync[static_cast<std::size_t>(i)];
        switch (kind) {
        case 0: s = 0.0f; break;                                    // no edge
        case 1: s = i % period < period / 2 ? -0.5f : 0.5f; break;  // square wave
        case 2: s = values[random() % std::size(values)]; break;    // noise, NaN included
        case 3: s = i % 2 == 0 ? -1.0f : 1.0f; break;               // an edge every other sample
        default: s = (i % 64 == 63 || i % 64 == 0) ? -1.0f : 1.0f;  // edges at chunk edges
        }
    }
    return sync;
}

const char* kSyncNames[] = {"none", "square", "noise", "every other", "chunk edges"};

TEST(VoiceKernels, EverySetMatchesTheLiteralRenderingBitForBit) {
    std::mt19937 random(1010);
    const float rates[] = {44100.0f, 48000.0f, 96000.0f, 22050.0f, 8000.0f};
    const int32_t sizes[] = {1, 2, 3, 7, 8, 9, 15, 16, 17, 63, 64, 65, 127, 128, 129, 256, 1000};
    constexpr int32_t kLength = 3000;
    int cases = 0;
    for (InstructionSet set : availableSets()) {
        for (int scenario = 0; scenario < 240; ++scenario) {
            const float rate = rates[random() % std::size(rates)];
            const int16_t unison = static_cast<int16_t>(scenario % 2);
            const int syncKind = static_cast<int>(random() % 5);
            // Pitches whose steps stay within [0, 2*pi) at this rate, the
            // detuned ones too: the literal rendering is defined there.
            const float top = rate < 20000.0f ? 0.6f : 0.95f;
            std::uniform_real_distribution<float> pitchOf(-0.2f, top);
            std::vector<float> pitch(kLength), detune(kLength), out(kLength, 0.0f), literalOut(kLength, 0.0f);
            const std::vector<float> sync = syncPattern(random, syncKind, kLength);
            KernelRig rig(set, rate);
            LiteralOscillator literal(rate);
            literal.unison = unison;
            int16_t wave = static_cast<int16_t>(random() % 36);
            for (int32_t start = 0; start < kLength;) {
                const int32_t count =
                    std::min(kLength - start, random() % 3 == 0 ? sizes[random() % std::size(sizes)]
                                                                : static_cast<int32_t>(random() % 300 + 1));
                const float p = random() % 4 == 0 ? 0.5f : pitchOf(random);
                pitch[start] = p;
                const double step = phaseIncrementOf(clampPitch(p), inverseOf(rate));
                const float limit = static_cast<float>(step / 1.3 / static_cast<double>(kDetuneScale));
                detune[start] =
                    unison == 1 ? std::uniform_real_distribution<float>(-limit, limit)(random) * 0.999f : 0.0f;
                if (random() % 8 == 0) wave = static_cast<int16_t>(random() % 36);
                literal.wave = wave;
                rig.render(pitch.data(), detune.data(), sync.data(), out.data(), start, count, wave, unison);
                literal.render(pitch.data(), detune.data(), sync.data(), literalOut.data(), start, count);
                start += count;
            }
            for (int32_t i = 0; i < kLength; ++i) {
                ASSERT_EQ(bitsOf(out[i]), bitsOf(literalOut[i]))
                    << nameOf(set) << " scenario " << scenario << " rate " << rate << " unison " << unison << " sync "
                    << kSyncNames[syncKind] << " sample " << i;
            }
            ++cases;
        }
    }
    std::printf("[ kernels  ] %d scenarios of %d samples against the literal rendering\n", cases, kLength);
}

// Phases that reach the float 2*pi exactly, one ulp below it, tiny and
// subnormal phases, and steps of every kind.
float specialPhase(std::mt19937& random) {
    const float ulp = std::nextafter(kTwoPi, 0.0f);
    const float phases[] = {0.0f,       kTwoPi, ulp,  std::nextafter(ulp, 0.0f),
                            1e-42f,     1e-30f, 4.0f, std::nextafter(4.0f, 0.0f),
                            3.1415927f, 0.5f};
    if (random() % 2 == 0) return phases[random() % std::size(phases)];
    return std::uniform_real_distribution<float>(0.0f, kTwoPi)(random);
}

float specialStep(std::mt19937& random) {
    switch (random() % 8) {
    case 0: return std::ldexp(1.0f, -static_cast<int>(random() % 12 + 2));  // sums land exactly on 2*pi
    case 1: return std::uniform_real_distribution<float>(0.0f, 0.4f)(random);
    case 2: return std::uniform_real_distribution<float>(0.4f, kTwoPi)(random);
    case 3: return std::bit_cast<float>(static_cast<uint32_t>(random() % 0x00800000u));  // subnormal
    case 4: return -std::uniform_real_distribution<float>(0.0f, 8.0f)(random);
    case 5: return std::uniform_real_distribution<float>(kTwoPi, 100.0f)(random);
    case 6: {
        const float specials[] = {kNaN, kInf, -kInf, 0.0f, -0.0f, kTwoPi, 1e30f};
        return specials[random() % std::size(specials)];
    }
    default: return std::uniform_real_distribution<float>(0.0f, 0.1f)(random);
    }
}

TEST(VoiceKernels, EverySetMatchesThePlainLoopsForAnyStateAndStep) {
    std::mt19937 random(2026);
    int cases = 0;
    for (InstructionSet set : availableSets()) {
        const VoiceKernels& kernels = voiceKernels(set);
        for (int scenario = 0; scenario < 3000; ++scenario) {
            const Tables tables(static_cast<int16_t>(random() % 33));
            VoiceState start;
            start.phaseIncrement = specialStep(random);
            start.prevSync = random() % 2 == 0 ? -1.0f : 1.0f;
            for (float& phase : start.voicePhase) phase = specialPhase(random);
            // A step of 2^-k from 2*pi - m * 2^-k reaches 2*pi exactly after m samples.
            if (scenario % 5 == 0) {
                const float step = std::ldexp(1.0f, -static_cast<int>(random() % 10 + 3));
                start.phaseIncrement = step;
                start.voicePhase[0] = kTwoPi - static_cast<float>(random() % 40) * step;
            }
            const float detuneSteps[] = {0.0f, 0.001f, -0.001f, detuneStepOf(25.0f),  detuneStepOf(-25.0f),
                                         kNaN, kInf,   1e-9f,   std::ldexp(1.0f, -12)};
            const float detuneStep = detuneSteps[random() % std::size(detuneSteps)];
            const int32_t count = static_cast<int32_t>(random() % 200 + 1);
            const std::vector<float> sync = syncPattern(random, static_cast<int>(random() % 5), count);
            std::vector<float> fast(static_cast<std::size_t>(count)), plain(static_cast<std::size_t>(count));
            VoiceState fastState = start, plainState = start;
            const bool unison = scenario % 2 == 1;
            if (unison) {
                kernels.unison(fastState, tables.kernelSource(), detuneStep, sync.data(), fast.data(), count);
                renderUnison(plainState, tables.plainSource(), detuneStep, sync.data(), plain.data(), count);
            } else {
                kernels.single(fastState, tables.kernelSource(), sync.data(), fast.data(), count);
                renderSingleVoice(plainState, tables.plainSource(), sync.data(), plain.data(), count);
            }
            const std::string what = std::string(nameOf(set)) + " scenario " + std::to_string(scenario) + " step " +
                                     std::to_string(start.phaseIncrement) + (unison ? " unison" : " single");
            for (int32_t i = 0; i < count; ++i) ASSERT_EQ(bitsOf(fast[i]), bitsOf(plain[i])) << what << " sample " << i;
            ASSERT_EQ(std::memcmp(&fastState, &plainState, sizeof fastState), 0) << what;
            ++cases;
        }
    }
    std::printf("[ kernels  ] %d states and steps against the plain loops\n", cases);
}

// Unison states the voices-in-lanes kernels take (unison_lanes.h), at their
// edges: sums landing exactly on the float 2*pi in every voice, phases at 0
// and 2*pi, steps of 0 and just below 2*pi, sums exactly halfway between two
// floats (the AVX2 lanes round to float as integers) in several binades and
// across into the next, steps at and just below the smallest normal float
// (where the lanes end), a single edge at each position of the first groups
// of four and eight, dense edges, and call sizes around the groups. Against
// the plain loop, final state included.
TEST(VoiceKernels, UnisonLanesMatchThePlainLoopAtTheirEdges) {
    std::mt19937 random(4242);
    int cases = 0;
    for (InstructionSet set : availableSets()) {
        const VoiceKernels& kernels = voiceKernels(set);
        for (int scenario = 0; scenario < 1800; ++scenario) {
            const Tables tables(static_cast<int16_t>(random() % 33));
            VoiceState start;
            start.prevSync = random() % 2 == 0 ? -1.0f : 1.0f;
            float detuneStep = 0.0f;
            switch (scenario % 6) {
            case 0: {  // powers of two: every voice reaches 2*pi exactly after m samples
                const int k = static_cast<int>(random() % 8 + 3);
                start.phaseIncrement = std::ldexp(1.0f, -k);
                detuneStep = random() % 2 == 0 ? 0.0f : std::ldexp(1.0f, -k - 1 - static_cast<int>(random() % 4));
                const double steps[] = {start.phaseIncrement,
                                        double(start.phaseIncrement) + detuneStep,
                                        double(start.phaseIncrement) - detuneStep,
                                        double(start.phaseIncrement) + double(detuneStep * 1.15f),
                                        double(start.phaseIncrement) - double(detuneStep * 1.15f),
                                        double(start.phaseIncrement) + double(detuneStep * 1.3f),
                                        double(start.phaseIncrement) - double(detuneStep * 1.3f)};
                for (int v = 0; v < kVoiceCount; ++v)
                    start.voicePhase[v] =
                        static_cast<float>(static_cast<double>(kTwoPi) - static_cast<double>(random() % 12) * steps[v]);
                break;
            }
            case 1: {  // phases at the ends of the range
                start.phaseIncrement = std::uniform_real_distribution<float>(0.0f, 0.3f)(random);
                detuneStep = std::uniform_real_distribution<float>(0.0f, start.phaseIncrement)(random) * 0.5f;
                const float ends[] = {0.0f, kTwoPi, std::nextafter(kTwoPi, 0.0f), -0.0f, 1e-42f};
                for (float& phase : start.voicePhase) phase = ends[random() % std::size(ends)];
                break;
            }
            case 2: {  // steps of 0 and just below 2*pi
                const float steps[] = {0.0f, std::nextafter(kTwoPi, 0.0f), 6.2f, 1e-30f};
                start.phaseIncrement = steps[random() % std::size(steps)];
                detuneStep = random() % 2 == 0 ? 0.0f : 1e-3f;
                for (float& phase : start.voicePhase) phase = specialPhase(random);
                break;
            }
            case 3: {  // halfway sums: a step of (j + 1/2) float ulps of the phases' binade
                const int e = static_cast<int>(random() % 6) - 3;  // phases from 1/8 up to 2*pi
                const float ulp = std::ldexp(1.0f, e - 23);
                start.phaseIncrement = ulp * static_cast<float>(2 * (random() % 64) + 1) * 0.5f;
                detuneStep = random() % 2 == 0 ? 0.0f : ulp * static_cast<float>(random() % 8);
                const float top = std::min(std::ldexp(1.0f, e + 1), kTwoPi);  // some cross into the next binade
                for (float& phase : start.voicePhase) phase = top - ulp * static_cast<float>(random() % 48);
                break;
            }
            case 4: {  // where the lanes end: steps at and just below the smallest normal float
                const float smallest = std::numeric_limits<float>::min();
                const float steps[] = {smallest, std::nextafter(smallest, 0.0f), 2.0f * smallest, 0.0f};
                start.phaseIncrement = steps[random() % std::size(steps)];
                detuneStep = random() % 2 == 0 ? 0.0f : smallest;
                const float phases[] = {0.0f, 1e-42f, smallest, kTwoPi, 1.0f};
                for (float& phase : start.voicePhase) phase = phases[random() % std::size(phases)];
                break;
            }
            default:
                start.phaseIncrement = std::uniform_real_distribution<float>(0.0f, 1.0f)(random);
                detuneStep = std::uniform_real_distribution<float>(-0.01f, 0.01f)(random);
                for (float& phase : start.voicePhase) phase = specialPhase(random);
            }
            const int32_t count = static_cast<int32_t>(random() % 40 + 1);
            std::vector<float> sync(static_cast<std::size_t>(count), 1.0f);
            if (random() % 3 == 0) {  // one edge, at any position
                start.prevSync = 1.0f;
                const int32_t edge = static_cast<int32_t>(random() % static_cast<uint32_t>(count));
                for (int32_t i = 0; i < edge; ++i) sync[static_cast<std::size_t>(i)] = -1.0f;
            } else {
                sync = syncPattern(random, static_cast<int>(random() % 5), count);
            }
            std::vector<float> fast(static_cast<std::size_t>(count)), plain(static_cast<std::size_t>(count));
            VoiceState fastState = start, plainState = start;
            kernels.unison(fastState, tables.kernelSource(), detuneStep, sync.data(), fast.data(), count);
            renderUnison(plainState, tables.plainSource(), detuneStep, sync.data(), plain.data(), count);
            const std::string what =
                std::string(nameOf(set)) + " scenario " + std::to_string(scenario) + " count " + std::to_string(count);
            for (int32_t i = 0; i < count; ++i) ASSERT_EQ(bitsOf(fast[i]), bitsOf(plain[i])) << what << " sample " << i;
            ASSERT_EQ(std::memcmp(&fastState, &plainState, sizeof fastState), 0) << what;
            ++cases;
        }
    }
    std::printf("[ kernels  ] %d unison lane states against the plain loop\n", cases);
}

// Single-voice states at the edges of the kernels' shortcuts (float sums
// with the wrap's lane guessed ahead, whole stretches after them): sums
// landing exactly on 2*pi (the guess one lane off) or rounding up to it,
// stretches that end exactly at the top of a binade or at 2*pi with every
// remainder, steps at the largest the shortcuts take and just past it,
// steps exactly halfway between the ulps of a binade (rounding to even),
// steps of 0, tiny and subnormal steps, and a single edge at any position.
// Against the plain loop, final state included.
TEST(VoiceKernels, SingleVoiceMatchesThePlainLoopAtItsEdges) {
    std::mt19937 random(5151);
    const float longest = kTwoPi / 16.0f;
    int cases = 0;
    for (InstructionSet set : availableSets()) {
        const VoiceKernels& kernels = voiceKernels(set);
        for (int scenario = 0; scenario < 2000; ++scenario) {
            const Tables tables(static_cast<int16_t>(random() % 33));
            VoiceState start;
            start.prevSync = 1.0f;
            float& phase = start.voicePhase[0];
            float& step = start.phaseIncrement;
            int32_t landing = 0;  // case 0: the sample whose sum lands on 2*pi
            switch (scenario % 6) {
            case 0: {  // a power of two from 2*pi less a whole number of it: the sum lands on 2*pi
                step = std::ldexp(1.0f, -static_cast<int>(random() % 10 + 4));
                // At the end of the first group of eight too, where the guess of the wrap's lane is off by one.
                landing = random() % 2 == 0 ? 8 : static_cast<int32_t>(random() % 200);
                phase = std::max(kTwoPi - static_cast<float>(landing) * step, 0.0f);
                break;
            }
            case 1: {  // a stretch ending at a binade's top (or 2*pi) with any remainder
                step = std::uniform_real_distribution<float>(1e-4f, longest)(random);
                const float tops[] = {0.25f, 0.5f, 1.0f, 2.0f, 4.0f, kTwoPi};
                const float top = tops[random() % std::size(tops)];
                phase = top - static_cast<float>(random() % 70) * step - static_cast<float>(random() % 3) * 0x1p-22f;
                if (phase < 0.0f) phase = top / 2.0f;
                break;
            }
            case 2: {  // the largest step the shortcuts take, and next to it
                const float steps[] = {longest, std::nextafter(longest, 0.0f), std::nextafter(longest, 1.0f),
                                       std::nextafter(kTwoPi, 0.0f), 2.0f * longest};
                step = steps[random() % std::size(steps)];
                phase = specialPhase(random);
                break;
            }
            case 3: {                                              // halfway between two multiples of a binade's ulp
                const int e = static_cast<int>(random() % 5) - 2;  // binades [1/4, 1/2) to [4, 8)
                const float ulp = std::ldexp(1.0f, e - 23);
                step = ulp * (static_cast<float>(random() % 20000 + 1) + 0.5f);
                phase = std::ldexp(1.0f, e) + static_cast<float>(random() % 1000) * ulp;
                break;
            }
            case 4: {  // steps of nothing or almost
                const float steps[] = {0.0f, 1e-30f, 1e-42f, 0x1p-100f, 1e-7f, 3e-6f};
                step = steps[random() % std::size(steps)];
                phase = specialPhase(random);
                break;
            }
            default: step = std::uniform_real_distribution<float>(0.0f, longest)(random); phase = specialPhase(random);
            }
            // Calls ending at the sample that lands on 2*pi, or next to it, show
            // the phase kept for the next call.
            const int32_t count = landing > 1 && random() % 2 == 0 ? landing + static_cast<int32_t>(random() % 3) - 1
                                                                   : static_cast<int32_t>(random() % 300 + 1);
            std::vector<float> sync(static_cast<std::size_t>(count), 1.0f);
            if (scenario % 3 == 0) {  // one edge, at any position
                const int32_t edge = static_cast<int32_t>(random() % static_cast<uint32_t>(count));
                for (int32_t i = 0; i < edge; ++i) sync[static_cast<std::size_t>(i)] = -1.0f;
            } else if (scenario % 3 == 1) {
                sync = syncPattern(random, static_cast<int>(random() % 5), count);
            }
            std::vector<float> fast(static_cast<std::size_t>(count)), plain(static_cast<std::size_t>(count));
            VoiceState fastState = start, plainState = start;
            kernels.single(fastState, tables.kernelSource(), sync.data(), fast.data(), count);
            renderSingleVoice(plainState, tables.plainSource(), sync.data(), plain.data(), count);
            const std::string what = std::string(nameOf(set)) + " scenario " + std::to_string(scenario) + " step " +
                                     std::to_string(step) + " phase " + std::to_string(phase) + " count " +
                                     std::to_string(count);
            for (int32_t i = 0; i < count; ++i) ASSERT_EQ(bitsOf(fast[i]), bitsOf(plain[i])) << what << " sample " << i;
            ASSERT_EQ(std::memcmp(&fastState, &plainState, sizeof fastState), 0) << what;
            ++cases;
        }
    }
    std::printf("[ kernels  ] %d single-voice edge states against the plain loop\n", cases);
}

TEST(VoiceKernels, SyncAndOutputMayShareMemory) {
    for (InstructionSet set : availableSets()) {
        const VoiceKernels& kernels = voiceKernels(set);
        const Tables tables(7);
        // Output the same buffer as Sync, one sample ahead of it, one behind.
        for (int offset : {0, 1, -1, 5}) {
            for (bool unison : {false, true}) {
                std::mt19937 random(77);
                std::vector<float> fastBuffer = syncPattern(random, 1, 400), plainBuffer = fastBuffer;
                VoiceState fastState, plainState;
                fastState.phaseIncrement = plainState.phaseIncrement = 0.07f;
                const int32_t count = 300;
                float* fastSync = fastBuffer.data() + 50;
                float* plainSync = plainBuffer.data() + 50;
                if (unison) {
                    kernels.unison(fastState, tables.kernelSource(), 0.002f, fastSync, fastSync + offset, count);
                    renderUnison(plainState, tables.plainSource(), 0.002f, plainSync, plainSync + offset, count);
                } else {
                    kernels.single(fastState, tables.kernelSource(), fastSync, fastSync + offset, count);
                    renderSingleVoice(plainState, tables.plainSource(), plainSync, plainSync + offset, count);
                }
                for (std::size_t i = 0; i < fastBuffer.size(); ++i)
                    ASSERT_EQ(bitsOf(fastBuffer[i]), bitsOf(plainBuffer[i]))
                        << nameOf(set) << " offset " << offset << " unison " << unison << " at " << i;
            }
        }
    }
}

TEST(VoiceKernels, ReadAndWriteOnlyTheirStretch) {
    for (InstructionSet set : availableSets()) {
        const VoiceKernels& kernels = voiceKernels(set);
        const Tables tables(2);
        for (auto fence : {FencedFloats::Fence::AtEnd, FencedFloats::Fence::AtStart}) {
            for (int32_t count : {1, 3, 4, 5, 8, 9, 63, 64, 65, 71, 72, 1000}) {
                FencedFloats sync(static_cast<std::size_t>(count), fence),
                    output(static_cast<std::size_t>(count), fence);
                ASSERT_TRUE(sync.valid() && output.valid());
                for (int32_t i = 0; i < count; ++i) sync.data()[i] = i % 5 == 0 ? -1.0f : 1.0f;
                VoiceState state;
                state.phaseIncrement = 0.05f;
                kernels.single(state, tables.kernelSource(), sync.data(), output.data(), count);
                kernels.unison(state, tables.kernelSource(), 0.001f, sync.data(), output.data(), count);
            }
        }
        // Nothing at all is touched for a count of 0 or less.
        VoiceState state;
        kernels.single(state, tables.kernelSource(), nullptr, nullptr, 0);
        kernels.unison(state, tables.kernelSource(), 0.0f, nullptr, nullptr, -5);
    }
}

TEST(InstructionSets, Sse2IsAlwaysThereAndTheOverrideChooses) {
    EXPECT_TRUE(instructionSetAvailable(InstructionSet::Sse2));
    const InstructionSet automatic = chosenInstructionSet();
    EXPECT_EQ(automatic, instructionSetAvailable(InstructionSet::Avx2) ? InstructionSet::Avx2 : InstructionSet::Sse2);
    overrideInstructionSet(InstructionSet::Sse2);
    EXPECT_EQ(chosenInstructionSet(), InstructionSet::Sse2);
    overrideInstructionSet(InstructionSet::Avx2);
    EXPECT_EQ(chosenInstructionSet(), automatic);  // AVX2 where available, else the automatic choice
    overrideInstructionSet(std::nullopt);
    EXPECT_EQ(chosenInstructionSet(), automatic);
    for (InstructionSet set : kInstructionSets) {
        EXPECT_EQ(voiceKernels(set).set, set);
        std::printf("[ kernels  ] %s: %s\n", nameOf(set),
                    instructionSetAvailable(set) ? "tested" : "not on this machine");
    }
}

// The hidden hook `modhost bench --isa` calls: a set by number, refused
// (and the choice left alone) for a set this processor cannot run or a
// number that names none.
TEST(InstructionSets, TheMeasuringHookForcesASetOrRefusesIt) {
    const InstructionSet automatic = chosenInstructionSet();
    EXPECT_EQ(pinworksForceInstructionSet(0), 0);
    EXPECT_EQ(chosenInstructionSet(), InstructionSet::Sse2);
    for (int none : {-2, 2, 99}) {
        EXPECT_EQ(pinworksForceInstructionSet(none), -1) << none;
        EXPECT_EQ(chosenInstructionSet(), InstructionSet::Sse2) << "left as it was";
    }
    const bool avx2 = instructionSetAvailable(InstructionSet::Avx2);
    EXPECT_EQ(pinworksForceInstructionSet(1), avx2 ? 1 : -1);
    EXPECT_EQ(chosenInstructionSet(), avx2 ? InstructionSet::Avx2 : InstructionSet::Sse2);
    EXPECT_EQ(pinworksForceInstructionSet(-1), static_cast<int>(automatic));
    EXPECT_EQ(chosenInstructionSet(), automatic);
}

}  // namespace
