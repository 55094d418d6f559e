#include "engine/bench/plugin_bench.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <memory>
#include <numbers>
#include <optional>

#include "engine/exit_code.h"
#include "engine/describe/list_text.h"
#include "engine/tracking/call_tracker.h"
#include "engine/tracking/tracked_instance.h"
#include "engine/describe/pin_value.h"
#include "engine/instance/plugin_instance.h"
#include "records.h"
#include "engine/bench/steady_clock_cost.h"

namespace {

const PinInfo* findInput(const std::vector<PinInfo>& pins, const std::string& name, bool stream) {
    for (const PinInfo& pin : pins)
        if (pin.isInput() && pin.isStream() == stream && sameIgnoringCase(pin.name, name)) return &pin;
    return nullptr;
}

// The value of a list pin's choice labelled `label`, or `fallback`.
int32_t choiceNamed(const PinInfo& pin, const std::string& label, int32_t fallback) {
    const auto choice = findChoice(pin.list.choices, label);
    return choice ? choice->value : fallback;
}

// A stream input's running signal at sample n, around its resting value.
float signalAt(BenchConfiguration::Signal signal, float rest, int64_t n, int32_t rate) {
    const double seconds = static_cast<double>(n) / static_cast<double>(rate);
    if (signal == BenchConfiguration::Signal::Square) {
        // 110 Hz: a rising edge every 436 samples at 48 kHz.
        return std::fmod(seconds * 110.0, 1.0) < 0.5 ? 1.0f : 0.0f;
    }
    if (signal == BenchConfiguration::Signal::Ramp) {
        const double phase = std::fmod(seconds, 1.0);
        return rest == 0.0f ? static_cast<float>(phase) : static_cast<float>(static_cast<double>(rest) * (0.5 + phase));
    }
    const double swing = rest == 0.0f ? 0.1 : 0.1 * std::fabs(static_cast<double>(rest));
    return static_cast<float>(static_cast<double>(rest) + swing * std::sin(2.0 * std::numbers::pi * seconds));
}

double medianOf(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n % 2 == 1 ? values[n / 2] : 0.5 * (values[n / 2 - 1] + values[n / 2]);
}

// The value at quantile q (0..1) of sorted values, nearest rank.
double nearestRank(const std::vector<double>& sorted, double q) {
    if (sorted.empty()) return 0.0;
    const auto rank = static_cast<std::size_t>(std::ceil(q * static_cast<double>(sorted.size())));
    return sorted[std::clamp<std::size_t>(rank, 1, sorted.size()) - 1];
}

// One configuration per thing a host may change every block, on top of
// `base`: each list input switched, each held stream input but `edge` given
// a new value.
void addEveryBlockChanges(std::vector<BenchConfiguration>& found, const std::vector<PinInfo>& pins,
                          const BenchConfiguration& base, const std::string& prefix, const PinInfo* edge) {
    for (const PinInfo& pin : pins) {
        if (!pin.isInput() || !pin.isList() || pin.list.choices.size() < 2) continue;
        BenchConfiguration c = base;
        c.name = prefix + pin.name + " every block";
        c.listEveryBlock = pin.index;
        found.push_back(c);
    }
    for (const PinInfo& pin : pins) {
        if (!pin.isInput() || !pin.isStream() || &pin == edge || base.running.count(pin.index) != 0) continue;
        BenchConfiguration c = base;
        c.name = prefix + "new " + pin.name + " every block";
        c.streamEveryBlock = pin.index;
        found.push_back(c);
    }
}

}  // namespace

std::vector<BenchConfiguration> benchConfigurations(const std::vector<PinInfo>& pins, PluginKind kind) {
    std::vector<BenchConfiguration> found;
    const PinInfo* unison = findInput(pins, "Unison", false);
    const PinInfo* sync = findInput(pins, "Sync", true);
    if (unison != nullptr && unison->isList() && sync != nullptr) {
        const int32_t off = choiceNamed(*unison, "Off", 0);
        const int32_t on = choiceNamed(*unison, "On", 1);
        for (const auto& [label, word] : {std::pair{"single voice", off}, std::pair{"unison", on}}) {
            for (bool withSync : {false, true}) {
                BenchConfiguration c;
                c.name = std::string(label) + (withSync ? ", sync" : "");
                c.words[unison->index] = word;
                if (withSync) c.running[sync->index] = BenchConfiguration::Signal::Square;
                found.push_back(c);
            }
        }
        BenchConfiguration single;
        single.words[unison->index] = off;
        addEveryBlockChanges(found, pins, single, "single voice, ", sync);
        return found;
    }

    BenchConfiguration defaults;
    defaults.name = "defaults";
    BenchConfiguration running;
    running.name = "running signal";
    for (const PinInfo& pin : pins)
        if (pin.isInput() && pin.isStream()) running.running[pin.index] = BenchConfiguration::Signal::Wave;

    const PinInfo* listInput = nullptr;
    for (const PinInfo& pin : pins)
        if (pin.isInput() && pin.isList() && pin.list.choices.size() > 1 && listInput == nullptr) listInput = &pin;
    if (kind == PluginKind::LegacyModule && listInput != nullptr) {
        // The tempo module and its kind: with its streams running, once
        // without and once with a list change every 64 samples.
        BenchConfiguration base = running.running.empty() ? defaults : running;
        base.name = "no events";
        BenchConfiguration events = base;
        events.name = "an event every 64 samples";
        events.eventPin = listInput->index;
        events.eventEvery = 64;
        found = {base, events};
        for (const PinInfo& pin : pins) {
            if (!pin.isInput() || !pin.isStream()) continue;
            BenchConfiguration ramp = base;
            ramp.name = pin.name + " ramp";
            ramp.running[pin.index] = BenchConfiguration::Signal::Ramp;
            found.push_back(ramp);
        }
        return found;
    }
    found.push_back(defaults);
    if (!running.running.empty()) found.push_back(running);
    if (kind == PluginKind::Module) addEveryBlockChanges(found, pins, defaults, "", nullptr);
    return found;
}

BenchFigures measureConfiguration(const SharedLibrary& library, const BenchConfiguration& configuration,
                                  const BenchOptions& options) {
    const std::unique_ptr<PluginInstance> created = [&] {
        TrackedScope call("creating the instance and reading its pins", -1, -1, CallTiming::Untimed);
        return PluginInstance::create(library);
    }();
    // Every call named for a crash report, none timed: the figures hold the
    // plug-in's calls and one clock read per block, nothing else.
    const std::unique_ptr<PluginInstance> instance = std::make_unique<TrackedInstance>(*created, CallTiming::Untimed);
    const std::vector<PinInfo>& pins = instance->pins();
    const int32_t block = std::max<int32_t>(1, options.block);
    const auto frames = static_cast<int64_t>(std::max(1.0, std::round(options.seconds * options.rate)));

    // Every stream gets a buffer of one run's length; the plug-in is handed
    // offsets into it, so nothing but the plug-in's own work is timed.
    std::map<int32_t, std::vector<float>> buffers;
    bool hasOutput = false;
    for (const PinInfo& pin : pins) {
        if (!pin.isStream()) continue;
        std::vector<float>& buffer = buffers[pin.index];
        buffer.assign(static_cast<std::size_t>(frames), 0.0f);
        if (pin.isInput()) {
            const float rest = defaultPinValue(pin).from;
            const auto signal = configuration.running.find(pin.index);
            for (int64_t n = 0; n < frames; ++n)
                buffer[static_cast<std::size_t>(n)] =
                    signal == configuration.running.end() ? rest : signalAt(signal->second, rest, n, options.rate);
        }
        hasOutput = hasOutput || pin.isOutput();
        if (!instance->bindStream(pin.index, buffer.data()))
            throw CommandError(ExitCode::PluginFailed,
                               "stream pin \"" + pin.name + "\" takes no buffer (no bound variable)");
    }
    if (!hasOutput) throw CommandError(ExitCode::PluginFailed, "the plug-in has no output stream pin");

    std::map<int32_t, int32_t> words;
    for (const PinInfo& pin : pins)
        if (pin.isInput() && !pin.isStream()) words[pin.index] = defaultPinValue(pin).word;
    for (const auto& [pin, word] : configuration.words) words[pin] = word;

    instance->setClock(0);
    instance->setSampleRate(static_cast<float>(options.rate));
    instance->setBlockSize(block);
    for (const auto& [pin, word] : words) instance->presetPin(pin, word);
    instance->open();
    for (const PinInfo& pin : pins) {
        if (!pin.isInput()) continue;
        const bool runs = configuration.running.count(pin.index) != 0;
        const int32_t status = runs ? StatusRun : StatusStop;
        instance->changePin(pin.index, status, pin.isStream() ? 0 : words[pin.index], 0);
    }
    instance->host().clearRequests();

    std::vector<int16_t> eventWords;
    if (configuration.eventPin >= 0)
        for (const ListChoice& choice : pins[static_cast<std::size_t>(configuration.eventPin)].list.choices)
            eventWords.push_back(choice.value);
    std::vector<int16_t> blockWords;
    if (configuration.listEveryBlock >= 0)
        for (const ListChoice& choice : pins[static_cast<std::size_t>(configuration.listEveryBlock)].list.choices)
            blockWords.push_back(choice.value);
    if (configuration.streamEveryBlock >= 0) {
        // Steps held for a block each: the value changes at every block's
        // first sample, where the plug-in reads a held input.
        std::vector<float>& buffer = buffers[configuration.streamEveryBlock];
        const float rest = defaultPinValue(pins[static_cast<std::size_t>(configuration.streamEveryBlock)]).from;
        const float step = rest == 0.0f ? 0.01f : 0.01f * std::fabs(rest);
        for (int64_t n = 0; n < frames; ++n)
            buffer[static_cast<std::size_t>(n)] = rest + step * static_cast<float>((n / block) % 8);
    }

    const int32_t runs = std::max<int32_t>(1, options.runs);
    std::vector<double> blockTimes;  // full blocks of every measured run, ns
    blockTimes.reserve(static_cast<std::size_t>(frames / block) * static_cast<std::size_t>(runs));
    bool keepBlockTimes = false;

    uint64_t clock = 0;  // the host's sample clock, across runs
    std::size_t nextWord = 0;
    std::size_t nextBlockWord = 0;
    auto oneRun = [&] {
        const auto began = std::chrono::steady_clock::now();
        auto blockBegan = began;
        for (int64_t done = 0; done < frames;) {
            const auto count = static_cast<int32_t>(std::min<int64_t>(block, frames - done));
            instance->setClock(static_cast<uint32_t>(clock));
            if (configuration.eventEvery > 0 && !eventWords.empty()) {
                // Every change whose sample lies in this block, stamped with it.
                const int64_t every = configuration.eventEvery;
                for (uint64_t at = (clock + every - 1) / every * every; at < clock + static_cast<uint64_t>(count);
                     at += every) {
                    instance->changePin(configuration.eventPin, StatusOneOff, eventWords[nextWord],
                                        static_cast<uint32_t>(at));
                    nextWord = (nextWord + 1) % eventWords.size();
                }
            }
            if (!blockWords.empty()) {
                nextBlockWord = (nextBlockWord + 1) % blockWords.size();
                instance->changePin(configuration.listEveryBlock, StatusOneOff, blockWords[nextBlockWord],
                                    static_cast<uint32_t>(clock));
            }
            if (configuration.streamEveryBlock >= 0)
                instance->changePin(configuration.streamEveryBlock, StatusOneOff, 0, static_cast<uint32_t>(clock));
            instance->process(static_cast<int32_t>(done), count);
            // One read per block: the end of this block is the start of
            // the next, so the run's own total holds no more reads.
            const auto blockEnded = std::chrono::steady_clock::now();
            if (keepBlockTimes && count == block)
                blockTimes.push_back(std::chrono::duration<double, std::nano>(blockEnded - blockBegan).count());
            blockBegan = blockEnded;
            done += count;
            clock += static_cast<uint64_t>(count);
        }
        const auto took = blockBegan - began;
        // The request log is the host's, not the plug-in's cost; emptied
        // between runs so that it does not grow.
        instance->host().clearRequests();
        return std::chrono::duration<double, std::nano>(took).count() / static_cast<double>(frames);
    };

    BenchFigures figures;
    figures.clockRead = steadyClockReadNanoseconds();
    oneRun();  // warm-up: caches, the tables built on first use, page faults
    figures.configuration = configuration.name;
    keepBlockTimes = true;
    for (int32_t r = 0; r < runs; ++r) figures.nsPerSample.push_back(oneRun());
    instance->close();
    figures.median = medianOf(figures.nsPerSample);
    figures.lowest = *std::min_element(figures.nsPerSample.begin(), figures.nsPerSample.end());
    figures.highest = *std::max_element(figures.nsPerSample.begin(), figures.nsPerSample.end());
    figures.instancesPerCore = figures.median > 0.0 ? 1e9 / (figures.median * options.rate) : 0.0;
    std::sort(blockTimes.begin(), blockTimes.end());
    figures.blocksTimed = blockTimes.size();
    figures.blockMedian = nearestRank(blockTimes, 0.5);
    figures.blockP999 = nearestRank(blockTimes, 0.999);
    figures.blockWorst = blockTimes.empty() ? 0.0 : blockTimes.back();
    return figures;
}
