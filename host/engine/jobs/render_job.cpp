#include <cstdio>
#include <fstream>
#include <cstring>
#include <memory>
#include <vector>

#include "engine/render/render_wire.h"
#include "engine/exit_code.h"
#include "engine/tracking/call_tracker.h"
#include "engine/tracking/tracked_instance.h"
#include "engine/jobs/jobs.h"
#include "load_error.h"
#include "engine/instance/plugin_instance.h"
#include "engine/render/renderer.h"
#include "shared_library.h"
#include "utf8_path.h"

namespace {

// The reply, gathered into pieces of a useful size: a render in blocks of
// one sample would otherwise cost a write per sample.
class FrameWriter {
public:
    explicit FrameWriter(JobReply& reply) : reply_(reply) {}
    ~FrameWriter() { flush(); }
    FrameWriter(const FrameWriter&) = delete;
    FrameWriter& operator=(const FrameWriter&) = delete;

    void head(char tag, uint32_t size) {
        add(&tag, 1);
        add(&size, sizeof size);
    }
    void add(const void* data, std::size_t size) {
        const char* bytes = static_cast<const char*>(data);
        pending_.insert(pending_.end(), bytes, bytes + size);
        if (pending_.size() >= kPiece) flush();
    }
    void flush() {
        if (!pending_.empty()) reply_.write(pending_.data(), pending_.size());
        pending_.clear();
    }

private:
    static constexpr std::size_t kPiece = 64 * 1024;
    JobReply& reply_;
    std::vector<char> pending_;
};

class FrameSink final : public SampleSink {
public:
    FrameSink(FrameWriter& out, std::size_t channels) : out_(out), channels_(channels) {}
    void write(const float* const* channels, int32_t count) override {
        out_.head(kRenderFrameSamples, static_cast<uint32_t>(count));
        for (std::size_t c = 0; c < channels_; ++c)
            out_.add(channels[c], static_cast<std::size_t>(count) * sizeof(float));
    }
    void finish() override {}

private:
    FrameWriter& out_;
    std::size_t channels_;
};

// A stream input read from the file modhost wrote it to, front to back.
class FileSource final : public StreamSource {
public:
    explicit FileSource(const std::string& path) : file_(pathFromUtf8(path), std::ios::binary) {
        if (!file_) throw CommandError(ExitCode::Internal, "cannot read the stream input file " + path);
    }

    void fill(int64_t, float* out, int32_t count) override {
        file_.read(reinterpret_cast<char*>(out), static_cast<std::streamsize>(count) * sizeof(float));
        const auto got = static_cast<int32_t>(file_.gcount() / static_cast<std::streamsize>(sizeof(float)));
        // Past its end a signal is silence, as a recorded signal is.
        std::fill(out + got, out + count, 0.0f);
    }

private:
    std::ifstream file_;
};

void endWith(FrameWriter& out, const nlohmann::json& end) {
    const std::string text = end.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    out.head(kRenderFrameEnd, static_cast<uint32_t>(text.size()));
    out.add(text.data(), text.size());
    out.flush();
}

nlohmann::json error(ExitCode code, const std::string& message) {
    return {{"error", {{"code", static_cast<int>(code)}, {"message", message}}}};
}

}  // namespace

void renderJob(const JobRequest& request, JobReply& reply) {
    FrameWriter out(reply);
    try {
        RenderRequest render = renderRequestFromJson(request.arguments.at("request"));
        for (const auto& [pin, path] : request.arguments.at("streams").items())
            render.sources[std::stoi(pin)] = std::make_shared<FileSource>(path.get<std::string>());

        const SharedLibrary library = [&] {
            TrackedScope call("loading the library (its start-up code)");
            return SharedLibrary::open(request.library);
        }();
        std::unique_ptr<PluginInstance> created = [&] {
            TrackedScope call("creating the instance and reading its pins");
            return PluginInstance::create(library);
        }();
        TrackedInstance instance(*created);
        std::size_t channels = 0;
        for (const PinInfo& pin : instance.pins()) channels += pin.isStream() && pin.isOutput() ? 1 : 0;
        FrameSink sink(out, channels);
        const RenderResult result = renderTimeline(instance, render, {}, &sink);
        endWith(out, {{"result", renderResultAsJson(result)}});
    } catch (const CommandError& e) {
        endWith(out, error(e.code(), e.what()));
    } catch (const LoadError& e) {
        const std::string what = e.what();
        const std::string prefix = e.path() + ": ";
        endWith(out, error(ExitCode::LoadFailed,
                           request.path + ": " + (what.rfind(prefix, 0) == 0 ? what.substr(prefix.size()) : what)));
    } catch (const nlohmann::json::exception& e) {
        endWith(out, error(ExitCode::Internal, std::string("internal error: malformed render arguments: ") + e.what()));
    }
}
