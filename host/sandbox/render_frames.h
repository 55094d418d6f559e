// RenderFrameReader: the Linux side of a bridge render's reply
// (render_wire.h), taken as it arrives, in pieces of any size: each block
// goes on into the sink (and the progress) at once, the end frame gives the
// result. Whatever the bridge sends, a broken reply ends as a clean error:
// an unknown tag, a block larger than the block size or of no samples, a
// frame after the end, an unreadable end, a reply cut short, fewer frames
// than asked for.
#pragma once

#include <cstddef>
#include <cstdint>
#include <exception>
#include <string>
#include <vector>

#include "engine/render/sample_sink.h"
#include "engine/render/renderer.h"

class RenderFrameReader {
public:
    // `progress` may be empty; it and `sink` MUST outlive the reader.
    RenderFrameReader(std::size_t channels, int32_t blockSize, SampleSink& sink, const RenderProgress& progress,
                      int64_t frames);

    // The next piece of the reply. Never throws: a fault (a malformed
    // frame, the sink's own error) is kept for result(), and the rest of
    // the reply is ignored.
    void take(const char* data, std::size_t size);

    // After the bridge ended normally: the result. Throws the sink's error,
    // the error the bridge reported (CommandError with its exit status), or
    // CommandError(Internal) for a malformed or incomplete reply.
    RenderResult result() const;

    // Whether the reply came to its end frame (or broke off in a malformed
    // one): a job that ends without either was ended by the plug-in.
    bool finished() const { return ended_ || failed_; }

private:
    void malformed();
    void samples(const char* bytes, uint32_t count);
    void end(const std::string& text);

    std::size_t channels_;
    int32_t blockSize_;
    SampleSink& sink_;
    const RenderProgress& progress_;
    int64_t frames_;
    std::vector<char> pending_;  // a frame not yet complete
    std::vector<float> block_;
    std::vector<const float*> pointers_;
    int64_t done_ = 0;
    bool ended_ = false;
    bool failed_ = false;
    std::exception_ptr failure_;
    RenderResult result_;
};
