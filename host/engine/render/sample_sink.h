// SampleSink: where rendered audio goes, block by block as it is rendered,
// so that a render of any length holds one block in memory.
#pragma once

#include <cstdint>

class SampleSink {
public:
    virtual ~SampleSink() = default;
    // `count` frames: channels[c][i] is sample i of channel c.
    virtual void write(const float* const* channels, int32_t count) = 0;
    // After the last block: everything handed over is written out.
    virtual void finish() = 0;
};
