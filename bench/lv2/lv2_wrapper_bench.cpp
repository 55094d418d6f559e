// What the LV2 wrapper costs, and our oscillator beside blop-lv2's
// sawtooth, in one run: blocks of 256 at 48 kHz, every benchmark's
// iteration one period of 256 samples.
//
//   Lv2/<module>      the bundle's plug-in through lilv, as LV2 hosts run
//                     it: every port connected, the same buffers each
//                     period.
//   Direct/<module>   the module library through the host library's
//                     PluginInstance, set up and driven exactly as
//                     `modhost bench` drives it (plugin_bench.cpp: its
//                     configuration, buffers of one run's length handed out
//                     by offset), without the clock read it makes between
//                     blocks.
//   Modhost/<module>  measureConfiguration itself, the figure `modhost
//                     bench` prints, one steady-clock read a block
//                     included; beside Direct it shows what those reads
//                     add.
//   Blop/sawtooth     blop-lv2's sawtooth through lilv at its default
//                     440 Hz, the oscillator's resting pitch.
//
// The configurations are modhost bench's own: the oscillator's "single
// voice" (every input at its default: Pitch 0.5, Sine, one voice, On), the
// LV2 plug-in sounding from a note-on of A4 (Pitch 0.5) in the first
// period on its MIDI port, which stays connected with empty sequences
// after, as hosts leave it; the tempo module's "no events" (BPM running, a
// 1 Hz wave 10 % around its rest, 12: modhost reads the default text "120"
// in volts), the LV2 plug-in with its BPM port switched to CV (a morph
// port) and fed that wave's first period, the same buffer every period.
//
// The ratios close the report (baseline / measured: "Lv2/x vs Direct/x
// 0.96x" is a wrapper 4 % slower than the module run directly; "Lv2/wavebank
// vs Blop/sawtooth 13x" an oscillator 13 times faster than blop's). Built,
// never run as a test:
//   taskset -c 2 bin/lv2_wrapper_bench --benchmark_repetitions=9
//     --benchmark_enable_random_interleaving=true --benchmark_report_aggregates_only=true
// (one command line). On a loaded machine the times move by 10 % and more
// from run to run while the instructions a period stay put; callgrind
// counts them:
//   valgrind --tool=callgrind --callgrind-out-file=lv2.out bin/lv2_wrapper_bench
//     --benchmark_filter='^Lv2/wavebank$'
//   callgrind_annotate --inclusive=yes --tree=caller lv2.out
// LilvHost::runPrepared's instructions a call against Direct/wavebank's
// PluginInstance process a call and the 18 of its loop around it.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <map>
#include <memory>
#include <numbers>
#include <string>
#include <vector>

#include "engine/bench/plugin_bench.h"
#include "engine/describe/pin_value.h"
#include "engine/instance/plugin_instance.h"
#include "lilv_host.h"
#include "ratio_reporter.h"
#include "records.h"
#include "shared_library.h"

namespace {

constexpr int32_t kBlock = 256;
constexpr int32_t kRate = 48000;
// One run of modhost bench, cut to whole blocks (modhost's 1 s ends in a
// block of 128).
constexpr int64_t kRunFrames = 187 * kBlock;

const std::string kWavebankUri = "https://www.pinworks.example/lv2/wavebank";
const std::string kBeatdelayUri = "https://www.pinworks.example/lv2/beatdelay";
const std::string kBlopUri = "http://drobilla.net/plugins/blop/sawtooth";

// Every output summed here and printed at the end, so that no run is
// elided.
double gSum = 0.0;

// modhost bench's Wave signal (plugin_bench.h): 1 Hz, 10 % around the
// resting value.
float waveAt(float rest, int64_t n) {
    const double swing = rest == 0.0f ? 0.1 : 0.1 * std::fabs(static_cast<double>(rest));
    const double seconds = static_cast<double>(n) / kRate;
    return static_cast<float>(static_cast<double>(rest) + swing * std::sin(2.0 * std::numbers::pi * seconds));
}

BenchConfiguration configurationNamed(const SharedLibrary& library, const std::string& name) {
    const std::unique_ptr<PluginInstance> probe = PluginInstance::create(library);
    for (const BenchConfiguration& c : benchConfigurations(probe->pins(), probe->kind()))
        if (c.name == name) return c;
    return {};
}

void perSample(benchmark::State& state) {
    state.SetItemsProcessed(state.iterations() * kBlock);
    // Seconds per sample, shown as "...ns".
    state.counters["per_sample"] = benchmark::Counter(
        static_cast<double>(kBlock), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void direct(benchmark::State& state, const std::string& library, const std::string& name) {
    const SharedLibrary loaded = SharedLibrary::open(library);
    const BenchConfiguration configuration = configurationNamed(loaded, name);
    bool waves = configuration.name == name;
    for (const auto& [pin, signal] : configuration.running) waves = waves && signal == BenchConfiguration::Signal::Wave;
    if (!waves) {
        // This loop makes only the held inputs and Wave signals.
        state.SkipWithError(("no configuration \"" + name + "\" of held inputs and Wave signals").c_str());
        return;
    }
    std::unique_ptr<PluginInstance> instance = PluginInstance::create(loaded);
    const std::vector<PinInfo>& pins = instance->pins();
    std::map<int32_t, std::vector<float>> buffers;
    int32_t output = -1;
    for (const PinInfo& pin : pins) {
        if (!pin.isStream()) continue;
        std::vector<float>& buffer = buffers[pin.index];
        buffer.assign(static_cast<std::size_t>(kRunFrames), 0.0f);
        if (pin.isInput()) {
            const float rest = defaultPinValue(pin).from;
            const bool runs = configuration.running.count(pin.index) != 0;
            for (int64_t n = 0; n < kRunFrames; ++n)
                buffer[static_cast<std::size_t>(n)] = runs ? waveAt(rest, n) : rest;
        } else if (output < 0) {
            output = pin.index;
        }
        (void)instance->bindStream(pin.index, buffer.data());
    }
    std::map<int32_t, int32_t> words;
    for (const PinInfo& pin : pins)
        if (pin.isInput() && !pin.isStream()) words[pin.index] = defaultPinValue(pin).word;
    for (const auto& [pin, word] : configuration.words) words[pin] = word;
    instance->setClock(0);
    instance->setSampleRate(static_cast<float>(kRate));
    instance->setBlockSize(kBlock);
    for (const auto& [pin, word] : words) instance->presetPin(pin, word);
    instance->open();
    for (const PinInfo& pin : pins) {
        if (!pin.isInput()) continue;
        const int32_t status = configuration.running.count(pin.index) != 0 ? StatusRun : StatusStop;
        instance->changePin(pin.index, status, pin.isStream() ? 0 : words[pin.index], 0);
    }
    instance->host().clearRequests();
    uint32_t clock = 0;
    int64_t done = 0;
    for (auto _ : state) {
        instance->setClock(clock);
        instance->process(static_cast<int32_t>(done), kBlock);
        clock += kBlock;
        done += kBlock;
        if (done == kRunFrames) {
            // As modhost bench does between runs: the request log is the
            // host's cost, not the module's.
            instance->host().clearRequests();
            done = 0;
        }
    }
    instance->close();
    if (output >= 0) gSum += buffers[output][static_cast<std::size_t>(done)];
    perSample(state);
}

void modhostBench(benchmark::State& state, const std::string& library, const std::string& name) {
    const SharedLibrary loaded = SharedLibrary::open(library);
    const BenchConfiguration configuration = configurationNamed(loaded, name);
    if (configuration.name != name) {
        state.SkipWithError(("no configuration \"" + name + "\"").c_str());
        return;
    }
    BenchOptions options;
    options.seconds = static_cast<double>(kRunFrames) / kRate;
    options.rate = kRate;
    options.block = kBlock;
    options.runs = 1;
    for (auto _ : state) {
        // A new instance, a warm-up run and one measured run, as modhost
        // bench makes each of its runs: the time of one period of it.
        const BenchFigures figures = measureConfiguration(loaded, configuration, options);
        state.SetIterationTime(figures.median * kBlock * 1e-9);
    }
    perSample(state);
}

enum class Lv2Setup { Plain, NoteOn, BpmAsCv };

void throughLv2(benchmark::State& state, const std::string& bundle, const std::string& uri, Lv2Setup setup) {
    if (bundle.empty()) {
        state.SkipWithError("blop-lv2 is not installed (scripts/deps.sh)");
        return;
    }
    LilvHost host({bundle});
    if (!host.instantiate(uri, kRate, {})) {
        state.SkipWithError(("no instance of " + uri).c_str());
        return;
    }
    if (setup == Lv2Setup::BpmAsCv) {
        std::vector<float> wave(kBlock);
        for (int64_t n = 0; n < kBlock; ++n) wave[static_cast<std::size_t>(n)] = waveAt(12.0f, n);
        if (!host.setCv("BPM", wave)) {
            state.SkipWithError("the BPM port takes no CV");
            return;
        }
    }
    if (setup == Lv2Setup::NoteOn) {
        // A4 struck at the first frame; held from then on.
        const std::vector<float> first = host.run(kBlock, {TimedMidi{0, {0x90, 69, 100}}});
        if (first.empty() || first.back() == 0.0f) {
            state.SkipWithError("the note-on left the oscillator silent");
            return;
        }
    }
    host.prepare(kBlock);
    for (auto _ : state) host.runPrepared();
    const std::vector<float> last = host.output();
    if (last.empty() || last.back() == 0.0f) {
        state.SkipWithError("silent: the plug-in did not run sounding");
        return;
    }
    gSum += last.back();
    perSample(state);
}

}  // namespace

int main(int argc, char** argv) {
    const std::string bin = PINWORKS_BIN_DIR, lv2 = PINWORKS_LV2_DIR;
    const std::string wavebank = bin + "/libwavebank.so", beatdelay = bin + "/libbeatdelay.so";
    benchmark::RegisterBenchmark("Lv2/wavebank", throughLv2, lv2 + "/pinworks-wavebank.lv2", kWavebankUri,
                                 Lv2Setup::NoteOn);
    benchmark::RegisterBenchmark("Direct/wavebank", direct, wavebank, "single voice");
    benchmark::RegisterBenchmark("Modhost/wavebank", modhostBench, wavebank, "single voice")
        ->UseManualTime()
        ->Iterations(40);
    benchmark::RegisterBenchmark("Lv2/beatdelay", throughLv2, lv2 + "/pinworks-beatdelay.lv2", kBeatdelayUri,
                                 Lv2Setup::BpmAsCv);
    benchmark::RegisterBenchmark("Direct/beatdelay", direct, beatdelay, "no events");
    benchmark::RegisterBenchmark("Modhost/beatdelay", modhostBench, beatdelay, "no events")
        ->UseManualTime()
        ->Iterations(40);
    benchmark::RegisterBenchmark("Blop/sawtooth", throughLv2, std::string(BLOP_LV2_DIR), kBlopUri, Lv2Setup::Plain);
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    for (const char* module : {"wavebank", "beatdelay"}) {
        const std::string name = module;
        reporter.addPair("Lv2/" + name, "Direct/" + name);
        reporter.addPair("Modhost/" + name + "/iterations:40/manual_time", "Direct/" + name);
    }
    reporter.addPair("Lv2/wavebank", "Blop/sawtooth");
    reporter.addPair("Direct/wavebank", "Blop/sawtooth");
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    std::printf("(sum of outputs %g)\n", gSum);
}
