// The single-voice kernels: renderSingleVoice (voice_renderer.h) as the
// plug-in runs it, with the same bits for every input.
//
// Voice 0's phase is a serial chain of float adds; the kernel keeps that
// chain as short as the bits allow and does everything else beside it,
// eight samples a group, the lookups of a group interleaved with the phases
// of the next:
//   - a group of plain float sums, one add a sample on the chain: where the
//     float sum of phase and step lies in [0, 2*pi) it is exactly the plain
//     advance (no wrap, no recovery), so one vector range test a group
//     proves the eight. The lane where the wrap falls is guessed several
//     groups ahead (phase and step say how far 2*pi is), so that the branch
//     to the variant that takes the plain advance in that lane is settled
//     long before the chain gets there; a wrong guess fails the test and the
//     group is done again the plain way.
//   - after each such group, the whole groups of the stretch that follows
//     (phase + j * delta within one binade, the proof at Stretch in
//     voice_kernels.cpp): one vector add a group, one scalar add on the
//     chain. The stretch's length is counted exactly (a quotient of whole
//     multiples of the binade's ulp), and a stretch that ends at 2*pi tells
//     where the wrap falls.
// Sync edges (found eight samples a compare), steps outside [0, 2*pi/16]
// and phases outside [0, 2*pi] take the plain advance for their group. The
// kernel allocates nothing and calls nothing outside this library.
#pragma once

#include <cstdint>

#include "voice_kernels.h"

// The contract of VoiceKernels::single: the same scheme with SSE2 alone
// (each group as two halves), and with AVX2, which the caller MUST have
// checked the processor has.
void singleVoiceSse2(VoiceState& state, KernelSource source, const float* sync, float* output, int32_t count);
void singleVoiceAvx2(VoiceState& state, KernelSource source, const float* sync, float* output, int32_t count);
