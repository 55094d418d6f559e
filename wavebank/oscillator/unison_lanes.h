// Unison with the seven voices side by side in double lanes: each sample
// advances every voice the plain way (a = step + phase in double, a - 2*pi
// where a is at or above 2*pi, rounded to float), one chain of vector adds
// and roundings for all seven, and the lookups of earlier samples run beside
// that chain. Voice 0's float step taken as a double gives the bits of
// advancePhaseByFloat (voice_renderer.h shows the two advances are equal).
//
// The lanes serve the plug-in's usual state (unisonLanesServe): every step
// 0 or in [smallest normal float, 2*pi), every phase in [0, 2*pi]. Each
// advance then stays in [0, 2*pi], so recoverPhase is never needed (by
// induction over the call), and each phase before rounding is 0, a float
// already, or a normal float's magnitude, which the integer rounding of the
// AVX2 lanes relies on. Other states take the stretch kernels.
#pragma once

#include <cstdint>
#include <limits>

#include "voice_kernels.h"
#include "voice_renderer.h"

// Whether the lanes render this state with these steps (unisonStepsOf).
inline bool unisonLanesServe(const VoiceState& state, const UnisonSteps& steps) {
    constexpr double kSmallestNormal = std::numeric_limits<float>::min();
    bool serve = true;
    for (int v = 0; v < kVoiceCount; ++v) {
        const double step = steps.step[v];
        serve = serve && (step == 0.0 || step >= kSmallestNormal) && step < static_cast<double>(kTwoPi);
        serve = serve && state.voicePhase[v] >= 0.0f && state.voicePhase[v] <= kTwoPi;
    }
    return serve;
}

// renderUnison's bits for a state the lanes serve, with SSE2 alone: the
// voices in four registers of two lanes (voice 6 beside a silent lane), the
// lookups four samples at a time. `inOrder`: the output starts inside sync
// past its first sample, so each sample is written before the next sync
// sample is read, as the plain loop does (otherwise sync of four samples is
// read ahead of the output of the four before, which is safe for the same
// buffer or output before sync). Nothing happens for count <= 0.
void unisonLanesSse2(VoiceState& state, KernelSource source, const UnisonSteps& steps, const float* sync, float* output,
                     int32_t count, bool inOrder);
