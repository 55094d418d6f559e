#include "sandbox/render_frames.h"

#include <cstring>
#include <nlohmann/json.hpp>

#include "engine/render/render_wire.h"
#include "engine/exit_code.h"

namespace {

// An end frame is a few hundred bytes of JSON; one that claims more than
// this is not one.
constexpr uint32_t kLongestEnd = 16u << 20;

}  // namespace

RenderFrameReader::RenderFrameReader(std::size_t channels, int32_t blockSize, SampleSink& sink,
                                     const RenderProgress& progress, int64_t frames)
    : channels_(channels), blockSize_(blockSize), sink_(sink), progress_(progress), frames_(frames) {}

void RenderFrameReader::take(const char* data, std::size_t size) {
    if (failed_) return;  // the rest is of no use
    pending_.insert(pending_.end(), data, data + size);
    std::size_t at = 0;
    try {
        while (!failed_ && pending_.size() - at >= kRenderFrameHead) {
            const char tag = pending_[at];
            uint32_t length = 0;
            std::memcpy(&length, pending_.data() + at + 1, sizeof length);
            const std::size_t body =
                tag == kRenderFrameSamples ? static_cast<std::size_t>(length) * channels_ * sizeof(float) : length;
            if ((tag != kRenderFrameSamples && tag != kRenderFrameEnd) || ended_ ||
                (tag == kRenderFrameSamples && (length == 0 || length > static_cast<uint32_t>(blockSize_))) ||
                (tag == kRenderFrameEnd && length > kLongestEnd)) {
                malformed();
                break;
            }
            if (pending_.size() - at - kRenderFrameHead < body) break;  // the rest is still on its way
            const char* start = pending_.data() + at + kRenderFrameHead;
            if (tag == kRenderFrameSamples)
                samples(start, length);
            else
                end(std::string(start, body));
            at += kRenderFrameHead + body;
        }
    } catch (...) {
        failure_ = std::current_exception();
        failed_ = true;
    }
    pending_.erase(pending_.begin(), pending_.begin() + static_cast<std::ptrdiff_t>(at));
}

RenderResult RenderFrameReader::result() const {
    if (failure_) std::rethrow_exception(failure_);
    if (!ended_ || !pending_.empty())
        throw CommandError(ExitCode::Internal, "internal error: the bridge's render reply ended early");
    if (done_ != frames_)
        throw CommandError(ExitCode::Internal, "internal error: the bridge rendered " + std::to_string(done_) + " of " +
                                                   std::to_string(frames_) + " frames");
    return result_;
}

void RenderFrameReader::malformed() {
    failure_ = std::make_exception_ptr(
        CommandError(ExitCode::Internal, "internal error: a malformed render reply from the bridge"));
    failed_ = true;
}

void RenderFrameReader::samples(const char* bytes, uint32_t count) {
    block_.resize(static_cast<std::size_t>(count) * channels_);
    std::memcpy(block_.data(), bytes, block_.size() * sizeof(float));
    pointers_.resize(channels_);
    for (std::size_t c = 0; c < channels_; ++c) pointers_[c] = block_.data() + c * count;
    sink_.write(pointers_.data(), static_cast<int32_t>(count));
    done_ += count;
    if (progress_) progress_(done_, frames_);
}

void RenderFrameReader::end(const std::string& text) {
    ended_ = true;
    const auto json = nlohmann::json::parse(text, nullptr, false);
    if (!json.is_object()) return malformed();
    try {
        if (json.contains("error")) {
            const auto& error = json["error"];
            failure_ = std::make_exception_ptr(CommandError(static_cast<ExitCode>(error.at("code").get<int>()),
                                                            error.at("message").get<std::string>()));
            failed_ = true;
            return;
        }
        result_ = renderResultFromJson(json.at("result"));
    } catch (const nlohmann::json::exception&) {
        malformed();
    }
}
