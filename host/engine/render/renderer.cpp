#include "engine/render/renderer.h"

#include <algorithm>
#include <map>

#include "engine/exit_code.h"
#include "modhost/report/input_watch.h"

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

}  // namespace

RenderResult renderTimeline(PluginInstance& instance, const RenderRequest& request, const RenderProgress& progress,
                            SampleSink* sink) {
    const std::vector<PinInfo>& pins = instance.pins();
    const int32_t block = std::max<int32_t>(1, request.blockSize);

    // Every input's timeline, the start values first.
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

    // Buffers for every stream pin, and the output channels.
    RenderResult result;
    std::map<int32_t, std::vector<float>> buffers;
    for (const PinInfo& pin : pins) {
        if (!pin.isStream()) continue;
        auto& buffer = buffers[pin.index];
        buffer.assign(static_cast<std::size_t>(block), 0.0f);
        if (!instance.bindStream(pin.index, buffer.data()))
            throw CommandError(ExitCode::PluginFailed,
                               "stream pin \"" + pin.name + "\" takes no buffer (no bound variable)");
        if (pin.isOutput()) {
            result.channelPins.push_back(pin.index);
            result.channelNames.push_back(pin.name);
            result.channels.emplace_back();
            if (sink == nullptr)
                result.channels.back().reserve(static_cast<std::size_t>(std::max<int64_t>(request.frames, 0)));
        }
    }
    if (result.channels.empty()) throw CommandError(ExitCode::PluginFailed, "the plug-in has no output stream pin");

    const bool newer = instance.kind() == PluginKind::Module;
    instance.setClock(0);
    instance.setSampleRate(request.sampleRate);
    instance.setBlockSize(block);
    // The newer generation reads bound list values in place, even at open.
    for (const auto& [pin, line] : lines)
        if (!pins[static_cast<std::size_t>(pin)].isStream()) instance.presetPin(pin, line.values[0].word);
    instance.host().clearRequests();
    instance.open();

    // The start: one status per input pin, as a host sends for every
    // connected pin after open.
    for (const auto& [pin, line] : lines) {
        const PinInfo& info = pins[static_cast<std::size_t>(pin)];
        const int32_t status = request.signals.count(pin) != 0 || request.sources.count(pin) != 0 ? StatusRun
                               : info.isStream() ? streamStatus(line.values[0], true)
                                                 : StatusStop;
        instance.changePin(pin, status, line.values[0].word, 0);
    }

    std::vector<const float*> outputs(result.channels.size());
    InputWatch rewrites(pins, request.documentedRanges);

    std::map<int32_t, std::size_t> segment;    // current segment of each input
    std::map<int32_t, std::size_t> announced;  // segments whose change was handed over
    for (const auto& [pin, line] : lines) segment[pin] = announced[pin] = 0;

    for (int64_t done = 0; done < request.frames;) {
        int32_t count = static_cast<int32_t>(std::min<int64_t>(block, request.frames - done));
        if (newer && request.exact) count = untilNextChange(lines, announced, done, count);
        const int64_t end = done + count;
        instance.setClock(static_cast<uint32_t>(done));

        // Changes due in this block: the newer generation gets them now, at
        // the block boundary; the older one as events at their own samples.
        std::vector<RenderRequest::Change> due;
        for (auto& [pin, line] : lines) {
            for (std::size_t s = announced[pin] + 1; s < line.starts.size() && line.starts[s] < end; ++s) {
                announced[pin] = s;
                due.push_back({line.starts[s], pin, line.values[s]});
            }
        }
        std::stable_sort(due.begin(), due.end(), [](const auto& a, const auto& b) { return a.time < b.time; });
        for (const auto& change : due) {
            const PinInfo& info = pins[static_cast<std::size_t>(change.pin)];
            const int32_t status = info.isStream() ? streamStatus(change.value, false) : StatusOneOff;
            instance.changePin(change.pin, status, change.value.word,
                               newer ? static_cast<uint32_t>(done) : static_cast<uint32_t>(change.time));
        }

        // Stream inputs sample by sample; outputs cleared.
        for (const PinInfo& pin : pins) {
            if (!pin.isStream()) continue;
            std::vector<float>& buffer = buffers[pin.index];
            if (pin.isOutput()) {
                std::fill(buffer.begin(), buffer.end(), 0.0f);
                continue;
            }
            if (const auto signal = request.signals.find(pin.index); signal != request.signals.end()) {
                for (int32_t i = 0; i < count; ++i) {
                    const auto at = static_cast<std::size_t>(done + i);
                    buffer[static_cast<std::size_t>(i)] = at < signal->second.size() ? signal->second[at] : 0.0f;
                }
                continue;
            }
            if (const auto source = request.sources.find(pin.index); source != request.sources.end()) {
                source->second->fill(done, buffer.data(), count);
                continue;
            }
            const PinTimeline& line = lines[pin.index];
            std::size_t& s = segment[pin.index];
            for (int32_t i = 0; i < count; ++i) {
                const int64_t time = done + i;
                while (s + 1 < line.starts.size() && line.starts[s + 1] <= time) ++s;
                buffer[static_cast<std::size_t>(i)] = sampleAt(line, s, time, request.frames);
            }
        }

        rewrites.before(buffers, count, done);
        instance.process(0, count);
        rewrites.after(buffers, count, done);

        if (sink != nullptr) {
            for (std::size_t c = 0; c < result.channels.size(); ++c) outputs[c] = buffers[result.channelPins[c]].data();
            sink->write(outputs.data(), count);
        } else {
            for (std::size_t c = 0; c < result.channels.size(); ++c) {
                const std::vector<float>& buffer = buffers[result.channelPins[c]];
                result.channels[c].insert(result.channels[c].end(), buffer.begin(), buffer.begin() + count);
            }
        }
        result.sleepRequests += instance.host().requests().count(RequestSleep);
        instance.host().clearRequests();
        done = end;
        if (progress) progress(done, request.frames);
    }
    instance.close();
    result.inputRewrites = rewrites.found();
    result.outOfRange = rewrites.outOfRange();
    return result;
}
