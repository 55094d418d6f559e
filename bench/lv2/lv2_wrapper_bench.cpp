// What the LV2 wrapper costs: each bundle's plug-in run through lilv, the
// way LV2 hosts run it, against the bare module driven through the host
// library in the same configuration (every input at its default, blocks of
// 256, the buffers in cache, the MIDI port left unconnected so that the
// oscillator's gate stays open). The ratios close the report.
//   taskset -c 2 bin/lv2_wrapper_bench --benchmark_repetitions=5
#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include "lilv_host.h"
#include "engine/describe/pin_value.h"
#include "engine/live/realtime_instance.h"
#include "ratio_reporter.h"
#include "shared_library.h"

namespace {

constexpr int32_t kBlock = 256;

void bareModule(benchmark::State& state, const std::string& library) {
    const SharedLibrary loaded = SharedLibrary::open(library);
    std::unique_ptr<RealtimeInstance> instance = RealtimeInstance::create(loaded);
    std::vector<std::vector<float>> buffers(instance->pins().size());
    for (const PinInfo& pin : instance->pins()) {
        if (!pin.isStream()) continue;
        // The tempo module's BPM at 120, as its LV2 port has it (its default
        // text read in volts would be 12).
        const float level = pin.name == "BPM" ? 120.0f : defaultPinValue(pin).from;
        // On a cache line of its own, as the wrapper's and the host's are.
        std::vector<float>& buffer = buffers[static_cast<std::size_t>(pin.index)];
        buffer.assign(kBlock + 16, pin.isInput() ? level : 0.0f);
        const auto address = reinterpret_cast<uintptr_t>(buffer.data());
        (void)instance->bindStream(pin.index, buffer.data() + ((64 - address % 64) % 64) / sizeof(float));
    }
    instance->setClock(0);
    instance->setSampleRate(48000.0f);
    instance->setBlockSize(kBlock);
    for (const PinInfo& pin : instance->pins())
        if (pin.isInput() && !pin.isStream()) instance->presetPin(pin.index, defaultPinValue(pin).word);
    instance->open();
    for (const PinInfo& pin : instance->pins())
        if (pin.isInput())
            instance->changePin(pin.index, StatusStop, pin.isStream() ? 0 : defaultPinValue(pin).word, 0);
    uint32_t clock = 0;
    for (auto _ : state) {
        instance->setClock(clock);
        instance->process(0, kBlock);
        clock += kBlock;
    }
    instance->close();
    state.SetItemsProcessed(state.iterations() * kBlock);
}

void throughLv2(benchmark::State& state, const std::string& bundle, const std::string& uri, float bpm) {
    LilvHost host({bundle});
    if (!host.instantiate(uri, 48000.0, {})) {
        state.SkipWithError("no instance");
        return;
    }
    host.prepare(kBlock, {}, bpm, false);
    for (auto _ : state) host.runPrepared();
    state.SetItemsProcessed(state.iterations() * kBlock);
}

}  // namespace

int main(int argc, char** argv) {
    const std::string bin = PINWORKS_BIN_DIR, lv2 = PINWORKS_LV2_DIR;
    benchmark::RegisterBenchmark("Bare/wavebank", bareModule, bin + "/libwavebank.so");
    benchmark::RegisterBenchmark("Lv2/wavebank", throughLv2, lv2 + "/pinworks-wavebank.lv2",
                                 "https://www.pinworks.example/lv2/wavebank", 0.0f);
    benchmark::RegisterBenchmark("Bare/beatdelay", bareModule, bin + "/libbeatdelay.so");
    benchmark::RegisterBenchmark("Lv2/beatdelay", throughLv2, lv2 + "/pinworks-beatdelay.lv2",
                                 "https://www.pinworks.example/lv2/beatdelay", 0.0f);
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    reporter.addPair("Lv2/wavebank", "Bare/wavebank");
    reporter.addPair("Lv2/beatdelay", "Bare/beatdelay");
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
}
