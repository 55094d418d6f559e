// Oscillator rendering cost in nanoseconds per output sample: the plug-in's
// render (through its process entry, as the host calls it) against the
// step-by-step LiteralOscillator, for one voice and for seven, at block
// sizes 64 and 1024; and the cost of one wavetable rebuild against the
// step-by-step one.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>
#include <vector>

#include "harmonic_sines.h"
#include "harmonic_table.h"
#include "instruction_set.h"
#include "literal_oscillator.h"
#include "module_host.h"
#include "oscillator_pins.h"
#include "ratio_reporter.h"
#include "voice_kernels.h"
#include "wavetable.h"

namespace {

// Everything rendered is summed here and printed at the end, to keep the
// compiler from eliding the loops.
double gSum = 0.0;

constexpr int32_t kMaxBlock = 1024;

void perSample(benchmark::State& state, int32_t block) {
    // Samples per second, inverted: seconds per sample (shown as "...ns").
    state.counters["per_sample"] = benchmark::Counter(
        static_cast<double>(block), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

// Inputs as a host would hand them: a steady pitch, a slow sync square wave
// (one edge every 4410 samples), a small detune.
struct Inputs {
    std::vector<float> pitch = std::vector<float>(kMaxBlock, 0.5f);
    std::vector<float> sync = std::vector<float>(kMaxBlock, 0.0f);
    std::vector<float> detune = std::vector<float>(kMaxBlock, 1.0f);
    std::vector<float> output = std::vector<float>(kMaxBlock, 0.0f);
};

// The plug-in as a host runs it: its instance chooses its kernels at open.
void BM_PluginRender(benchmark::State& state) {
    const int32_t block = static_cast<int32_t>(state.range(0));
    const int16_t unison = static_cast<int16_t>(state.range(1));
    HostScript script;
    script.pinCount = OscillatorPinCount;
    ModuleHost host(WAVEBANK_PATH, script);
    host.open();
    Inputs in;
    (void)host.bindStream(PinPitch, in.pitch.data());
    (void)host.bindStream(PinSync, in.sync.data());
    (void)host.bindStream(PinDetune, in.detune.data());
    (void)host.bindStream(PinOutput, in.output.data());
    (void)host.setEnum(PinWave, 2);
    (void)host.setEnum(PinUnison, unison);
    (void)host.setEnum(PinOnOff, 1);
    host.process(0, block);  // the Saw rebuild happens here, not in the loop
    for (auto _ : state) {
        host.process(0, block);
        benchmark::DoNotOptimize(in.output.data());
        benchmark::ClobberMemory();
    }
    gSum += in.output[static_cast<std::size_t>(block) - 1];
    perSample(state, block);
}

// Each instruction set's kernels on their own (as linked into this program,
// driven the way render drives them), where the processor has it.
void BM_Kernel(benchmark::State& state) {
    const int32_t block = static_cast<int32_t>(state.range(0));
    const bool unison = state.range(1) != 0;
    const auto set = static_cast<InstructionSet>(state.range(2));
    if (!instructionSetAvailable(set)) {
        state.SkipWithError("instruction set not available here");
        return;
    }
    const VoiceKernels& kernels = voiceKernels(set);
    std::vector<float> wavetable(kWavetableLength, 0.0f);
    LookupTable lookup;
    buildWavetable(wavetable.data(), kHarmonicAmplitudes, harmonicSines(), 2);
    deriveLookupTable(wavetable.data(), lookup);
    VoiceState voices;
    voices.phaseIncrement = phaseIncrementOf(0.5f, inverseOf(44100.0f));
    const KernelSource source{&lookup, kIndexScale};
    const float detuneStep = detuneStepOf(1.0f);
    Inputs in;
    for (auto _ : state) {
        if (unison) {
            kernels.unison(voices, source, detuneStep, in.sync.data(), in.output.data(), block);
        } else {
            kernels.single(voices, source, in.sync.data(), in.output.data(), block);
        }
        benchmark::DoNotOptimize(in.output.data());
        benchmark::ClobberMemory();
    }
    gSum += in.output[static_cast<std::size_t>(block) - 1];
    perSample(state, block);
}

void BM_LiteralRender(benchmark::State& state) {
    const int32_t block = static_cast<int32_t>(state.range(0));
    LiteralOscillator literal;
    literal.wave = 2;
    literal.unison = static_cast<int16_t>(state.range(1));
    Inputs in;
    literal.render(in.pitch.data(), in.detune.data(), in.sync.data(), in.output.data(), 0, block);
    for (auto _ : state) {
        literal.render(in.pitch.data(), in.detune.data(), in.sync.data(), in.output.data(), 0, block);
        benchmark::DoNotOptimize(in.output.data());
        benchmark::ClobberMemory();
    }
    gSum += in.output[static_cast<std::size_t>(block) - 1];
    perSample(state, block);
}

void perEntry(benchmark::State& state) {
    state.counters["per_entry"] =
        benchmark::Counter(kCycleLength, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

// The plug-in's rebuild on a Wave change: the build from the process-wide
// sines and the lookup table derived from it, as render does them.
void BM_WavetableRebuild(benchmark::State& state) {
    std::vector<float> wavetable(kWavetableLength, 0.0f);
    LookupTable lookup;
    const double* sines = harmonicSines();
    int16_t wave = 1;
    for (auto _ : state) {
        buildWavetable(wavetable.data(), kHarmonicAmplitudes, sines, wave);
        deriveLookupTable(wavetable.data(), lookup);
        wave = static_cast<int16_t>(wave % 32 + 1);
        benchmark::DoNotOptimize(wavetable.data());
        benchmark::DoNotOptimize(&lookup);
        benchmark::ClobberMemory();
    }
    gSum += wavetable[64] + lookup.pairs[64][1];
    perEntry(state);
}

// The step-by-step rebuild: 4096 sines.
void BM_LiteralRebuild(benchmark::State& state) {
    LiteralOscillator literal;
    int16_t wave = 1;
    for (auto _ : state) {
        literal.rebuild(wave);
        wave = static_cast<int16_t>(wave % 32 + 1);
        benchmark::DoNotOptimize(literal.table().data());
        benchmark::ClobberMemory();
    }
    gSum += literal.table()[64];
    perEntry(state);
}

// Args: block size, Unison (0 one voice, 1 seven).
BENCHMARK(BM_PluginRender)->ArgNames({"block", "unison"})->ArgsProduct({{64, 1024}, {0, 1}});
// Args: block size, Unison, instruction set (0 SSE2, 1 AVX2).
BENCHMARK(BM_Kernel)->ArgNames({"block", "unison", "isa"})->ArgsProduct({{64, 1024}, {0, 1}, {0, 1}});
BENCHMARK(BM_LiteralRender)->ArgNames({"block", "unison"})->ArgsProduct({{64, 1024}, {0, 1}});
BENCHMARK(BM_WavetableRebuild);
BENCHMARK(BM_LiteralRebuild);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    // Each fast path against the literal baseline, and the rebuild against
    // the literal rebuild, as ratios of this same run.
    RatioReporter reporter;
    for (const char* block : {"64", "1024"})
        for (const char* unison : {"0", "1"}) {
            const std::string args = std::string("/block:") + block + "/unison:" + unison;
            reporter.addPair("BM_PluginRender" + args, "BM_LiteralRender" + args);
            for (const char* isa : {"0", "1"})
                reporter.addPair("BM_Kernel" + args + "/isa:" + isa, "BM_LiteralRender" + args);
        }
    reporter.addPair("BM_WavetableRebuild", "BM_LiteralRebuild");
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    std::printf("sum of rendered samples (keeps the loops): %g\n", gSum);
    return 0;
}
