#include "voice_renderer.h"

#include <cmath>

float phaseIncrementOf(float pitch, float invSampleRate) {
    const double frequency = std::pow(2.0, static_cast<double>(pitch) * 10.0 - 5.0) * 440.0;
    return static_cast<float>(frequency * static_cast<double>(invSampleRate) * static_cast<double>(kTwoPi));
}

float recoverPhase(float phase) {
    if (!std::isfinite(phase)) return 0.0f;
    const double twoPi = kTwoPi;
    // A negative step leaves the phase at most one 2*pi below 0; anything
    // further out comes from a huge step and is reduced exactly by fmod.
    double reduced = phase >= -kTwoPi ? static_cast<double>(phase) : std::fmod(static_cast<double>(phase), twoPi);
    if (reduced > twoPi) reduced = std::fmod(reduced, twoPi);
    if (reduced < 0.0) reduced += twoPi;
    // Rounding may give 2*pi itself, which the lookup reads as position 256.
    return static_cast<float>(reduced);
}

void renderSingleVoice(VoiceState& state, WaveSource source, const float* sync, float* output, int32_t count) {
    // Locals, because output may alias nothing of ours but the compiler
    // cannot know it.
    const float* const wavetable = source.wavetable;
    const float indexScale = source.indexScale;
    const float step = state.phaseIncrement;
    float phase = state.voicePhase[0];
    float previous = state.prevSync;
    for (int32_t i = 0; i < count; ++i) {
        phase = advancePhaseByFloat(phase, step);
        const float current = sync[i];
        if (isSyncEdge(previous, current)) phase = 0.0f;
        previous = current;
        output[i] = static_cast<float>(readWavetable(wavetable, indexScale, phase));
    }
    state.voicePhase[0] = phase;
    state.prevSync = previous;
}

void renderUnison(VoiceState& state, WaveSource source, float detuneStep, const float* sync, float* output,
                  int32_t count) {
    const float* const wavetable = source.wavetable;
    const float indexScale = source.indexScale;
    const UnisonSteps steps = unisonStepsOf(state.phaseIncrement, detuneStep);
    const double step1 = steps.step[1];
    const double step2 = steps.step[2];
    const double step3 = steps.step[3];
    const double step4 = steps.step[4];
    const double step5 = steps.step[5];
    const double step6 = steps.step[6];

    float p0 = state.voicePhase[0], p1 = state.voicePhase[1], p2 = state.voicePhase[2], p3 = state.voicePhase[3];
    float p4 = state.voicePhase[4], p5 = state.voicePhase[5], p6 = state.voicePhase[6];
    float previous = state.prevSync;
    for (int32_t i = 0; i < count; ++i) {
        p0 = advancePhaseByFloat(p0, state.phaseIncrement);
        const float current = sync[i];
        if (isSyncEdge(previous, current)) {
            // Voice 0 renders this sample at phase 0; voices 1 to 6 advance
            // from 0 first, one step ahead.
            p0 = p1 = p2 = p3 = p4 = p5 = p6 = 0.0f;
        }
        previous = current;
        const float v0 = static_cast<float>(readWavetable(wavetable, indexScale, p0));
        p1 = advancePhase(p1, step1);
        const float v1 = static_cast<float>(readWavetable(wavetable, indexScale, p1));
        p2 = advancePhase(p2, step2);
        const float v2 = static_cast<float>(readWavetable(wavetable, indexScale, p2));
        p3 = advancePhase(p3, step3);
        const float v3 = static_cast<float>(readWavetable(wavetable, indexScale, p3));
        p4 = advancePhase(p4, step4);
        const float v4 = static_cast<float>(readWavetable(wavetable, indexScale, p4));
        p5 = advancePhase(p5, step5);
        const float v5 = static_cast<float>(readWavetable(wavetable, indexScale, p5));
        p6 = advancePhase(p6, step6);
        const double v6 = readWavetable(wavetable, indexScale, p6);  // enters the sum unrounded
        const double sum = v6 + v5 + v4 + v3 + v2 + v1 + v0;
        output[i] = static_cast<float>(sum * static_cast<double>(kUnisonGain));
    }
    state.voicePhase[0] = p0;
    state.voicePhase[1] = p1;
    state.voicePhase[2] = p2;
    state.voicePhase[3] = p3;
    state.voicePhase[4] = p4;
    state.voicePhase[5] = p5;
    state.voicePhase[6] = p6;
    state.prevSync = previous;
}
