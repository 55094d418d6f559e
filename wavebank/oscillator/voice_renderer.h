// The voice renderer: pitch conversion, phase advance, wavetable lookup,
// hard sync and the single-voice and seven-voice unison loops. It knows
// nothing of the frame, so that it can be tested and measured on its own;
// OscillatorModule::render joins it to the pins.
//
// Every result is exact to the bit: products, sums and positions are taken
// in double precision and rounded to float where a value is stored, the
// constants are the floats below, and the table index is rounded half to
// even. The build MUST NOT contract a multiply and an add (-ffp-contract=off)
// and MUST do float arithmetic in SSE registers on 32-bit x86, or the bits
// change.
#pragma once

#include <bit>
#include <cstdint>

inline constexpr int kVoiceCount = 7;  // voice 0 is the main voice

// Pitch samples above this are rendered as this (440 * 2^4.5 Hz).
inline constexpr float kHighestPitch = std::bit_cast<float>(0x3F733333u);  // 0.95
// 2*pi as the float 6.2831855, not the exact number. The wrap test and the
// wrap itself use this value.
inline constexpr float kTwoPi = std::bit_cast<float>(0x40C90FDBu);  // 6.2831855
// Radians per sample per unit of Detune.
inline constexpr float kDetuneScale = std::bit_cast<float>(0x3A83126Fu);  // 0.001
// Detune factors of voices 3 and 4, and of voices 5 and 6.
inline constexpr float kDetuneFactorNear = std::bit_cast<float>(0x3F933333u);  // 1.15
inline constexpr float kDetuneFactorFar = std::bit_cast<float>(0x3FA66666u);   // 1.3
// Gain of the sum of the seven unison voices.
inline constexpr float kUnisonGain = std::bit_cast<float>(0x3EA8F5C3u);  // 0.33

// ---- Pitch and detune (once per call) ----

// The pitch that is rendered for a Pitch sample: samples above 0.95 give
// 0.95. NaN stays NaN (the caller treats it as no change).
inline float clampPitch(float pitch) { return pitch > kHighestPitch ? kHighestPitch : pitch; }

// 1/rate as a float, computed in double.
inline float inverseOf(float sampleRate) { return static_cast<float>(1.0 / static_cast<double>(sampleRate)); }

// Phase step per sample, in radians, of pitch p (1 volt per octave on the
// scale 1.0 = 10 volts): 2^(10p - 5) * 440 Hz times invSampleRate times 2*pi,
// all in double, rounded once. Calls the power function: not per sample.
float phaseIncrementOf(float pitch, float invSampleRate);

// The unison detune offset of a Detune sample: sample * 0.001, as a float.
inline float detuneStepOf(float detune) {
    return static_cast<float>(static_cast<double>(detune) * static_cast<double>(kDetuneScale));
}

// ---- One sample ----

// Brings a phase that an unusual step pushed out of [0, 2*pi] back into it:
// finite phases are reduced modulo 2*pi, NaN and infinite phases restart at
// 0. Never on the path of a step within [0, 2*pi).
[[gnu::cold, gnu::noinline]] float recoverPhase(float phase);

// Advances a phase by one step: a = step + phase in double, stored as a
// float; if the unrounded a is at or above 2*pi, a - 2*pi is stored instead.
// For steps in [0, 2*pi) the result stays in [0, 2*pi] (rounding may reach
// 2*pi itself) and is exactly that. A negative, huge, infinite or NaN step
// would leave that range, and every lookup would read outside the table:
// one well-predicted compare sends such a phase to recoverPhase.
inline float advancePhase(float phase, double step) {
    const double a = step + static_cast<double>(phase);
    float next = static_cast<float>(a);
    if (a >= static_cast<double>(kTwoPi)) next = static_cast<float>(a - static_cast<double>(kTwoPi));
    if (!(next >= 0.0f && next <= kTwoPi)) [[unlikely]]
        next = recoverPhase(next);
    return next;
}

// The same advance for a step that is itself a float (voice 0's
// phaseIncrement). The stored phase is then the float sum phase + step:
// rounding the double sum of two floats to float gives the correctly rounded
// float sum (the double has more than twice the float's precision plus one
// bit), so the bits are those of advancePhase. Rationale: the float add is
// the only thing left on the sample-to-sample dependency chain; the double
// sum feeds only the well-predicted wrap test.
inline float advancePhaseByFloat(float phase, float step) {
    const double a = static_cast<double>(step) + static_cast<double>(phase);
    float next = phase + step;
    if (a >= static_cast<double>(kTwoPi)) next = static_cast<float>(a - static_cast<double>(kTwoPi));
    if (!(next >= 0.0f && next <= kTwoPi)) [[unlikely]]
        next = recoverPhase(next);
    return next;
}

// The wavetable value at a phase in [0, 2*pi]: position x = phase *
// indexScale as a float, n = x rounded to the nearest integer with ties to
// even (NOT truncated), f = x - n in [-0.5, 0.5], value t[n] + (t[n+1] -
// t[n]) * f in double. The base entry is n in both directions of f, and n =
// 256 reads entries 256 and 257, which hold 0: there is no wrap.
inline double readWavetable(const float* wavetable, float indexScale, float phase) {
    const float x = static_cast<float>(static_cast<double>(phase) * static_cast<double>(indexScale));
    // Adding and taking off 1.5 * 2^23 leaves x rounded to an integer in the
    // current (default: nearest, ties to even) rounding mode, with no libm
    // call and no conversion instruction that truncates.
    constexpr float kRoundingShift = 0x1.8p23f;
    const float nearest = (x + kRoundingShift) - kRoundingShift;
    const float fraction = x - nearest;
    const int32_t n = static_cast<int32_t>(nearest);
    const double base = wavetable[n];
    return base + (static_cast<double>(wavetable[n + 1]) - base) * static_cast<double>(fraction);
}

// A rising edge of the Sync input: the previous sample is not at or above 0
// (below 0, or NaN) and the current one is.
inline bool isSyncEdge(float previous, float current) { return !(previous >= 0.0f) && current >= 0.0f; }

// ---- The loops (per call) ----

// What the renderer keeps from call to call.
struct VoiceState {
    float prevSync = 0.0f;        // Sync sample of the previous rendered sample
    float phaseIncrement = 0.0f;  // phase step per sample of voice 0, radians
    // Phases in radians, in [0, 2*pi]. Voice 0 is the single voice and the
    // first unison voice; voices 1 to 6 advance in unison mode only and keep
    // their phases while single mode is on.
    float voicePhase[kVoiceCount] = {};
};

// Where the renderer reads the cycle: entries 0 to 257 of a wavetable, and
// the scale from radians to a position.
struct WaveSource {
    const float* wavetable;
    float indexScale;
};

// One voice: for each sample advance voice 0, apply a sync edge (phase 0),
// write the lookup rounded to float. Reads sync[0..count), writes
// output[0..count); the two may be the same buffer. Nothing for count <= 0.
void renderSingleVoice(VoiceState& state, WaveSource source, const float* sync, float* output, int32_t count);

// The steps of the seven unison voices: phaseIncrement, then +-d, +-d*1.15
// and +-d*1.3 (d = detuneStep, each product rounded to float). The offsets
// go onto the step itself, a fixed spread in Hz at every pitch, and the
// steps stay unrounded doubles. Every unison kernel takes them from here.
struct UnisonSteps {
    double step[kVoiceCount];
};
inline UnisonSteps unisonStepsOf(float phaseIncrement, float detuneStep) {
    const double increment = phaseIncrement;
    const double d = detuneStep;
    const double nearOffset = static_cast<float>(d * static_cast<double>(kDetuneFactorNear));
    const double farOffset = static_cast<float>(d * static_cast<double>(kDetuneFactorFar));
    return {{increment, increment + d, increment - d, increment + nearOffset, increment - nearOffset,
             increment + farOffset, increment - farOffset}};
}

// Seven voices with steps phaseIncrement, +-d, +-d*1.15, +-d*1.3 (d =
// detuneStep); a sync edge sets all seven phases to 0 after voice 0's
// advance. Output = (v6 + v5 + ... + v0) * 0.33, summed in double from voice
// 6 down, voice 6 unrounded and voices 0 to 5 rounded to float.
void renderUnison(VoiceState& state, WaveSource source, float detuneStep, const float* sync, float* output,
                  int32_t count);
