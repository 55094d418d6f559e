// The single-voice kernels: renderSingleVoice (voice_renderer.h) as the
// plug-in runs it, with the same bits for every input.
#pragma once

#include <cstdint>

#include "voice_kernels.h"

void singleVoiceSse2(VoiceState& state, KernelSource source, const float* sync, float* output, int32_t count);
void singleVoiceAvx2(VoiceState& state, KernelSource source, const float* sync, float* output, int32_t count);
