// The voice kernels: the single-voice and unison loops of voice_renderer.h
// as the plug-in runs them, with the same bits, several samples at a time.
// The single-voice path has kernels of its own (single_voice_kernels.h);
// what follows is the way of the unison kernels.
//
// Each call is cut into chunks of up to 64 samples, and each chunk is done
// in three passes:
//   1. the sync edges of the chunk, four samples a compare;
//   2. the phases of every voice. A phase is a serial chain of adds, but
//      within one binade of the phase every float is a whole number of the
//      same ulp, so a fixed step adds the same number of ulps each sample:
//      once two plain advances have added the same delta, the phases up to
//      the end of the binade (or 2*pi) are phase + j * delta exactly, eight
//      of them a vector add (the proof is at Stretch in voice_kernels.cpp).
//      Where a stretch ends (a binade or 2*pi reached, a sync edge) one
//      sample is advanced the plain way and a new stretch starts;
//   3. the lookups and the output, one vector of phases at a time.
// Both unison kernels take another way in the plug-in's usual state (every
// step 0 or in [smallest normal float, 2*pi), every phase in [0, 2*pi]; see
// unison_lanes.h): the seven voices side by side in double lanes, advanced
// the plain way one sample at a time by one chain of vector adds, compares
// and roundings for all seven, with the lookups of a group of samples
// interleaved with the chain of the next group (eight samples for AVX2,
// unisonLanesAvx2 in voice_kernels.cpp; four for SSE2, unison_lanes_sse2.cpp);
// other states take the stretches above.
// The kernels allocate nothing, keep nothing between calls beyond
// VoiceState, and call nothing outside this library.
#pragma once

#include <cstdint>

#include "instruction_set.h"
#include "voice_renderer.h"
#include "wavetable.h"

// What a kernel reads: the lookup table derived from the wavetable
// (entries 0 to 256) and the scale from radians to a position.
struct KernelSource {
    const LookupTable* lookup;
    float indexScale;
};

// The kernels of one instruction set. Same contracts as renderSingleVoice
// and renderUnison (voice_renderer.h), the same bits for every input: sync
// and output may be the same buffer, nothing happens for count <= 0.
struct VoiceKernels {
    InstructionSet set;
    void (*single)(VoiceState& state, KernelSource source, const float* sync, float* output, int32_t count);
    void (*unison)(VoiceState& state, KernelSource source, float detuneStep, const float* sync, float* output,
                   int32_t count);
};

// The kernels of `set`. The caller MUST have checked
// instructionSetAvailable(set): AVX2 kernels fault on a machine without it.
const VoiceKernels& voiceKernels(InstructionSet set);
