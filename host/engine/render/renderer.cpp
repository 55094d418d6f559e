#include "engine/render/renderer.h"

#include <algorithm>
#include <map>
#include <utility>

#include "engine/exit_code.h"
#include "engine/render/input_watch.h"

namespace {

// One input pin's values over the timeline: segment i holds from
// starts[i] until the next start (or the end).
struct PinTimeline {
    std::vector<int64_t> starts;
    std::vector<PinValue> values;
};

int32_t streamStatus(const PinValue& value, bool atStart) {
    if (value.ramp) return StatusRun;
    return atStart ? StatusStop : StatusOneOff;
}

float sampleAt(const PinTimeline& line, std::size_t segment, int64_t time, int64_t end) {
    const PinValue& value = line.values[segment];
    if (!value.ramp) return value.from;
    const int64_t first = line.starts[segment];
    const int64_t last = (segment + 1 < line.starts.size() ? line.starts[segment + 1] : end) - 1;
    if (last <= first) return value.from;
    const double position = static_cast<double>(time - first) / static_cast<double>(last - first);
    return static_cast<float>(static_cast<double>(value.from) +
                              (static_cast<double>(value.to) - static_cast<double>(value.from)) * position);
}

// The samples from `done` on that a block may take before the next change
// that is still to be handed over: at most `count`, at least 1.
int32_t untilNextChange(const std::map<int32_t, PinTimeline>& lines, const std::map<int32_t, std::size_t>& announced,
                        int64_t done, int32_t count) {
    int64_t end = done + count;
    for (const auto& [pin, line] : lines) {
        std::size_t next = announced.at(pin) + 1;
        while (next < line.starts.size() && line.starts[next] <= done) ++next;  // handed over in this block
        if (next < line.starts.size()) end = std::min(end, line.starts[next]);
    }
    return static_cast<int32_t>(end - done);
}

// Every input's timeline, the start values first.
std::map<int32_t, PinTimeline> inputTimelines(const std::vector<PinInfo>& pins, const RenderRequest& request) {
    std::map<int32_t, PinTimeline> lines;
    for (const PinInfo& pin : pins)
        if (pin.isInput()) lines[pin.index] = {{0}, {defaultPinValue(pin)}};
    for (const auto& [pin, value] : request.initial) lines.at(pin).values[0] = value;
    std::vector<RenderRequest::Change> changes = request.changes;
    std::stable_sort(changes.begin(), changes.end(), [](const auto& a, const auto& b) { return a.time < b.time; });
    for (const auto& change : changes) {
        PinTimeline& line = lines.at(change.pin);
        if (line.starts.back() == change.time) {
            line.values.back() = change.value;  // two changes at one time: the later wins
        } else {
            line.starts.push_back(change.time);
            line.values.push_back(change.value);
        }
    }
    return lines;
}

// One render of a timeline: set up (buffers bound, the instance opened with
// its start values), then block after block, then the report.
class TimelineRun {
public:
    TimelineRun(PluginInstance& instance, const RenderRequest& request, SampleSink* sink)
        : instance_(instance),
          request_(request),
          sink_(sink),
          pins_(instance.pins()),
          block_(std::max<int32_t>(1, request.blockSize)),
          newer_(instance.kind() == PluginKind::Module),
          lines_(inputTimelines(pins_, request)),
          rewrites_(pins_, request.documentedRanges) {
        bindBuffers();
        start();
        outputs_.resize(result_.channels.size());
        for (const auto& [pin, line] : lines_) segment_[pin] = announced_[pin] = 0;
    }

    // Renders the block from `done` on; returns where the next starts.
    int64_t renderBlock(int64_t done) {
        int32_t count = static_cast<int32_t>(std::min<int64_t>(block_, request_.frames - done));
        if (newer_ && request_.exact) count = untilNextChange(lines_, announced_, done, count);
        const int64_t end = done + count;
        instance_.setClock(static_cast<uint32_t>(done));
        handOverChanges(done, end);
        fillStreams(done, count);
        rewrites_.before(buffers_, count, done);
        instance_.process(0, count);
        rewrites_.after(buffers_, count, done);
        collect(count);
        result_.sleepRequests += instance_.host().requests().count(RequestSleep);
        instance_.host().clearRequests();
        return end;
    }

    RenderResult report() {
        instance_.close();
        result_.inputRewrites = rewrites_.found();
        result_.outOfRange = rewrites_.outOfRange();
        return std::move(result_);
    }

private:
    // Buffers for every stream pin, and the output channels.
    void bindBuffers() {
        for (const PinInfo& pin : pins_) {
            if (!pin.isStream()) continue;
            auto& buffer = buffers_[pin.index];
            buffer.assign(static_cast<std::size_t>(block_), 0.0f);
            if (!instance_.bindStream(pin.index, buffer.data()))
                throw CommandError(ExitCode::PluginFailed,
                                   "stream pin \"" + pin.name + "\" takes no buffer (no bound variable)");
            if (pin.isOutput()) {
                result_.channelPins.push_back(pin.index);
                result_.channelNames.push_back(pin.name);
                result_.channels.emplace_back();
                if (sink_ == nullptr)
                    result_.channels.back().reserve(static_cast<std::size_t>(std::max<int64_t>(request_.frames, 0)));
            }
        }
        if (result_.channels.empty())
            throw CommandError(ExitCode::PluginFailed, "the plug-in has no output stream pin");
    }

    // Rate, block size, the start values, open, then one status per input
    // pin, as a host sends for every connected pin after open.
    void start() {
        instance_.setClock(0);
        instance_.setSampleRate(request_.sampleRate);
        instance_.setBlockSize(block_);
        // The newer generation reads bound list values in place, even at open.
        for (const auto& [pin, line] : lines_)
            if (!pins_[static_cast<std::size_t>(pin)].isStream()) instance_.presetPin(pin, line.values[0].word);
        instance_.host().clearRequests();
        instance_.open();
        for (const auto& [pin, line] : lines_) {
            const PinInfo& info = pins_[static_cast<std::size_t>(pin)];
            const int32_t status = request_.signals.count(pin) != 0 || request_.sources.count(pin) != 0 ? StatusRun
                                   : info.isStream() ? streamStatus(line.values[0], true)
                                                     : StatusStop;
            instance_.changePin(pin, status, line.values[0].word, 0);
        }
    }

    // Changes due in [done, end): the newer generation gets them now, at
    // the block boundary; the older one as events at their own samples.
    void handOverChanges(int64_t done, int64_t end) {
        std::vector<RenderRequest::Change> due;
        for (auto& [pin, line] : lines_) {
            for (std::size_t s = announced_[pin] + 1; s < line.starts.size() && line.starts[s] < end; ++s) {
                announced_[pin] = s;
                due.push_back({line.starts[s], pin, line.values[s]});
            }
        }
        std::stable_sort(due.begin(), due.end(), [](const auto& a, const auto& b) { return a.time < b.time; });
        for (const auto& change : due) {
            const PinInfo& info = pins_[static_cast<std::size_t>(change.pin)];
            const int32_t status = info.isStream() ? streamStatus(change.value, false) : StatusOneOff;
            instance_.changePin(change.pin, status, change.value.word,
                                newer_ ? static_cast<uint32_t>(done) : static_cast<uint32_t>(change.time));
        }
    }

    // Stream inputs sample by sample; outputs cleared.
    void fillStreams(int64_t done, int32_t count) {
        for (const PinInfo& pin : pins_) {
            if (!pin.isStream()) continue;
            std::vector<float>& buffer = buffers_[pin.index];
            if (pin.isOutput()) {
                std::fill(buffer.begin(), buffer.end(), 0.0f);
                continue;
            }
            if (const auto signal = request_.signals.find(pin.index); signal != request_.signals.end()) {
                for (int32_t i = 0; i < count; ++i) {
                    const auto at = static_cast<std::size_t>(done + i);
                    buffer[static_cast<std::size_t>(i)] = at < signal->second.size() ? signal->second[at] : 0.0f;
                }
                continue;
            }
            if (const auto source = request_.sources.find(pin.index); source != request_.sources.end()) {
                source->second->fill(done, buffer.data(), count);
                continue;
            }
            const PinTimeline& line = lines_[pin.index];
            std::size_t& s = segment_[pin.index];
            for (int32_t i = 0; i < count; ++i) {
                const int64_t time = done + i;
                while (s + 1 < line.starts.size() && line.starts[s + 1] <= time) ++s;
                buffer[static_cast<std::size_t>(i)] = sampleAt(line, s, time, request_.frames);
            }
        }
    }

    // The block's outputs to the sink, or onto the channels.
    void collect(int32_t count) {
        if (sink_ != nullptr) {
            for (std::size_t c = 0; c < result_.channels.size(); ++c)
                outputs_[c] = buffers_[result_.channelPins[c]].data();
            sink_->write(outputs_.data(), count);
            return;
        }
        for (std::size_t c = 0; c < result_.channels.size(); ++c) {
            const std::vector<float>& buffer = buffers_[result_.channelPins[c]];
            result_.channels[c].insert(result_.channels[c].end(), buffer.begin(), buffer.begin() + count);
        }
    }

    PluginInstance& instance_;
    const RenderRequest& request_;
    SampleSink* sink_;
    const std::vector<PinInfo>& pins_;
    const int32_t block_;
    const bool newer_;
    std::map<int32_t, PinTimeline> lines_;
    InputWatch rewrites_;
    RenderResult result_;
    std::map<int32_t, std::vector<float>> buffers_;
    std::vector<const float*> outputs_;
    std::map<int32_t, std::size_t> segment_;    // current segment of each input
    std::map<int32_t, std::size_t> announced_;  // segments whose change was handed over
};

}  // namespace

RenderResult renderTimeline(PluginInstance& instance, const RenderRequest& request, const RenderProgress& progress,
                            SampleSink* sink) {
    TimelineRun run(instance, request, sink);
    for (int64_t done = 0; done < request.frames;) {
        done = run.renderBlock(done);
        if (progress) progress(done, request.frames);
    }
    return run.report();
}
