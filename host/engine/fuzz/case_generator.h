// Random but valid host-call sequences: what a correct host may do with an
// instance, in an order it may do it, with arguments it may pass. Sample
// rate and block size come first, bound values are preset, the instance is
// opened and every input gets its start status; then blocks, pin changes,
// fresh input signals, resumes and description queries in any mix, each
// block within the announced size; the instance is closed at the end.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/fuzz/host_call.h"
#include "engine/describe/pin_info.h"
#include "plugin_kind.h"

FuzzCase generateCase(uint64_t seed, const std::vector<PinInfo>& pins, PluginKind kind);

// The stream input values a FillInputs call writes: finite floats from a
// mix of ranges (the host's ±10 V, tempi, zero, tiny and huge magnitudes).
void fillSignal(uint64_t seed, float* out, std::size_t count);
