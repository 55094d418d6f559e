#include "bridge/bridge_render.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>
#include <filesystem>
#include <vector>

#include "bridge/render_wire.h"
#include "exit_code.h"
#include "isolation/isolated_command.h"

namespace {

namespace fs = std::filesystem;

// A folder for the stream input files, gone with the object.
class StreamFolder {
public:
    StreamFolder() {
        path_ = (fs::temp_directory_path() / "modhost-render-XXXXXX").string();
        if (mkdtemp(path_.data()) == nullptr)
            throw CommandError(ExitCode::OutputFailed,
                               std::string("cannot make a folder for the stream inputs: ") + std::strerror(errno));
    }
    ~StreamFolder() {
        std::error_code error;
        fs::remove_all(path_, error);
    }
    StreamFolder(const StreamFolder&) = delete;
    StreamFolder& operator=(const StreamFolder&) = delete;
    const std::string& path() const { return path_; }

private:
    std::string path_;
};

// Writes the first `frames` samples of a stream input to `path`, taken
// by `fill` in pieces, front to back.
template <typename Fill>
void writeStream(const std::string& path, int64_t frames, Fill fill) {
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr)
        throw CommandError(ExitCode::OutputFailed, path + ": cannot be written: " + std::strerror(errno));
    constexpr int32_t kPiece = 1 << 16;
    std::vector<float> piece(kPiece);
    bool written = true;
    for (int64_t done = 0; done < frames && written;) {
        const auto count = static_cast<int32_t>(std::min<int64_t>(kPiece, frames - done));
        fill(done, piece.data(), count);
        written = std::fwrite(piece.data(), sizeof(float), static_cast<std::size_t>(count), file) ==
                  static_cast<std::size_t>(count);
        done += count;
    }
    if (std::fclose(file) != 0 || !written)
        throw CommandError(ExitCode::OutputFailed, path + ": cannot be written (disk full?)");
}

// Takes the bridge's reply as it arrives, frame by frame, into the sink.
class FrameReader {
public:
    FrameReader(std::size_t channels, int32_t blockSize, SampleSink& sink, const RenderProgress& progress,
                int64_t frames)
        : channels_(channels), blockSize_(blockSize), sink_(sink), progress_(progress), frames_(frames) {}

    void take(const char* data, std::size_t size) {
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
                    (tag == kRenderFrameSamples && (length == 0 || length > static_cast<uint32_t>(blockSize_)))) {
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

    // After the bridge ended normally: the result, or what went wrong.
    RenderResult result() const {
        if (failure_) std::rethrow_exception(failure_);
        if (!ended_ || !pending_.empty())
            throw CommandError(ExitCode::Internal, "internal error: the bridge's render reply ended early");
        if (done_ != frames_)
            throw CommandError(ExitCode::Internal, "internal error: the bridge rendered " + std::to_string(done_) +
                                                       " of " + std::to_string(frames_) + " frames");
        return result_;
    }

private:
    void malformed() {
        failure_ = std::make_exception_ptr(
            CommandError(ExitCode::Internal, "internal error: a malformed render reply from the bridge"));
        failed_ = true;
    }

    void samples(const char* bytes, uint32_t count) {
        block_.resize(static_cast<std::size_t>(count) * channels_);
        std::memcpy(block_.data(), bytes, block_.size() * sizeof(float));
        pointers_.resize(channels_);
        for (std::size_t c = 0; c < channels_; ++c) pointers_[c] = block_.data() + c * count;
        sink_.write(pointers_.data(), static_cast<int32_t>(count));
        done_ += count;
        if (progress_) progress_(done_, frames_);
    }

    void end(const std::string& text) {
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

    std::size_t channels_;
    int32_t blockSize_;
    SampleSink& sink_;
    const RenderProgress& progress_;
    int64_t frames_;
    std::vector<char> pending_;
    std::vector<float> block_;
    std::vector<const float*> pointers_;
    int64_t done_ = 0;
    bool ended_ = false;
    bool failed_ = false;
    std::exception_ptr failure_;
    RenderResult result_;
};

}  // namespace

RenderResult renderInBridge(const BridgeSetup& bridge, const RenderRequest& request, std::size_t channels,
                            double callTimeout, const RenderProgress& progress, SampleSink& sink) {
    // Stream inputs fed from a signal or a source go as files of samples.
    const StreamFolder folder;
    nlohmann::json streams = nlohmann::json::object();
    for (const auto& [pin, recorded] : request.signals) {
        const std::vector<float>& signal = recorded;  // for the lambda (clang captures no structured binding)
        const std::string path = folder.path() + "/pin" + std::to_string(pin) + ".f32";
        writeStream(
            path, std::min<int64_t>(request.frames, static_cast<int64_t>(signal.size())),
            [&signal](int64_t first, float* out, int32_t count) { std::copy_n(signal.begin() + first, count, out); });
        streams[std::to_string(pin)] = windowsPathOf(path);
    }
    for (const auto& [pin, fed] : request.sources) {
        const std::shared_ptr<StreamSource>& source = fed;
        const std::string path = folder.path() + "/pin" + std::to_string(pin) + ".f32";
        writeStream(path, request.frames,
                    [&source](int64_t first, float* out, int32_t count) { source->fill(first, out, count); });
        streams[std::to_string(pin)] = windowsPathOf(path);
    }

    ChildLimits limits;
    limits.perCall = callTimeout;
    FrameReader reader(channels, std::max<int32_t>(1, request.blockSize), sink, progress, request.frames);
    const ChildEnd end =
        runInBridge(bridge, "render", {{"request", renderRequestAsJson(request)}, {"streams", streams}}, limits,
                    [&reader](const char* data, std::size_t size) { reader.take(data, size); });
    if (end.how != ChildEnd::How::Reported) {
        const CommandReply failure = endFailure(end, callTimeout);
        throw CommandError(static_cast<ExitCode>(failure.code), failure.message);
    }
    return reader.result();
}
