#include "sandbox/sandboxed_render.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <vector>

#include "sandbox/render_frames.h"
#include "engine/render/render_wire.h"
#include "engine/exit_code.h"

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

}  // namespace

RenderResult renderIn(const JobSite& where, const RenderRequest& request, std::size_t channels, double callTimeout,
                      const RenderProgress& progress, SampleSink& sink) {
    // Stream inputs fed from a signal or a source go as files of samples.
    const StreamFolder folder;
    nlohmann::json streams = nlohmann::json::object();
    for (const auto& [pin, recorded] : request.signals) {
        const std::vector<float>& signal = recorded;  // for the lambda (clang captures no structured binding)
        const std::string path = folder.path() + "/pin" + std::to_string(pin) + ".f32";
        writeStream(
            path, std::min<int64_t>(request.frames, static_cast<int64_t>(signal.size())),
            [&signal](int64_t first, float* out, int32_t count) { std::copy_n(signal.begin() + first, count, out); });
        streams[std::to_string(pin)] = jobPathOf(where, path);
    }
    for (const auto& [pin, fed] : request.sources) {
        const std::shared_ptr<StreamSource>& source = fed;
        const std::string path = folder.path() + "/pin" + std::to_string(pin) + ".f32";
        writeStream(path, request.frames,
                    [&source](int64_t first, float* out, int32_t count) { source->fill(first, out, count); });
        streams[std::to_string(pin)] = jobPathOf(where, path);
    }

    ChildLimits limits;
    limits.perCall = callTimeout;
    RenderFrameReader reader(channels, std::max<int32_t>(1, request.blockSize), sink, progress, request.frames);
    const ChildEnd end = runJob(where, "render", {{"request", renderRequestAsJson(request)}, {"streams", streams}},
                                limits, [&reader](const char* data, std::size_t size) { reader.take(data, size); });
    throwUnlessReported(end, callTimeout, reader.finished());
    return reader.result();
}
