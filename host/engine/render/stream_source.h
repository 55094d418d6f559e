// StreamSource: a stream input that produces its own samples, block after
// block, such as a channel of an audio file. The renderer asks for the
// stretches of the timeline in order, each once, starting at sample 0, so
// a source may read its data as it goes and hold only a little of it.
#pragma once

#include <cstdint>

class StreamSource {
public:
    virtual ~StreamSource() = default;
    // Writes samples [first, first + count) of the signal to out[0..count).
    virtual void fill(int64_t first, float* out, int32_t count) = 0;
};
