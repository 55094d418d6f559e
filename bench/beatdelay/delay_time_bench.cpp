// computeDelayTime per sample at block 1024: the plug-in through its process
// entry as a host calls it, each kernel path of the class on its own, and
// beside them the literal loop (the baseline) and a plain copy of the buffer
// (the floor of any loop over one input and one output stream).
// Args: dotted (0 no, 1 halves); for the class, the path first.
#include <benchmark/benchmark.h>

#include "bench_buffers.h"
#include "beatdelay/tempo/delay_time_kernels.h"
#include "legacy_module_host.h"
#include "literal_delay_time.h"

namespace {

void BM_PlainCopy(benchmark::State& state) {
    BenchModule b;
    for (auto _ : state) {
        const float* in = b.bpm.data();
        float* out = b.out.data();
        for (int32_t i = 0; i < kBlock; ++i) out[i] = in[i];
        benchmark::DoNotOptimize(out);
        benchmark::ClobberMemory();
    }
    BEATDELAY_PER_SAMPLE(state);
}

void BM_LiteralDelayTime(benchmark::State& state) {
    BenchModule b;
    const bool dotted = state.range(0) == 1;
    float last = 0.0f;
    for (auto _ : state) {
        last = literalDelayTimes(b.bpm.data(), b.out.data(), kBlock, 2.0f, dotted, last);
        benchmark::DoNotOptimize(last);
        benchmark::ClobberMemory();
    }
    BEATDELAY_PER_SAMPLE(state);
}

// The class with one kernel path; skipped where the CPU lacks it.
void BM_ComputeDelayTime(benchmark::State& state) {
    BenchModule b;
    const auto path = static_cast<DelayTimePath>(state.range(0));
    if (!b.module.useDelayTimePath(path)) {
        state.SkipWithError("this CPU cannot run the path");
        return;
    }
    b.module.insertEvent(LegacyEventRecord{0, legacy::EventPinStatus, legacy::StatusRun,
                                           static_cast<int32_t>(state.range(1)), TempoDelayModule::PinDotted});
    b.module.processBlock(0, 1);
    for (auto _ : state) {
        b.module.computeDelayTime(0, kBlock);
        benchmark::DoNotOptimize(b.out.data());
        benchmark::ClobberMemory();
    }
    state.SetLabel(delayTimePathName(path));
    BEATDELAY_PER_SAMPLE(state);
}

// The plug-in file as a host drives it: one block without events is one
// call of computeDelayTime, on the path the plug-in chose for this CPU.
void BM_PluginDelayTime(benchmark::State& state) {
    HostScript script;
    script.pinCount = 4;
    LegacyModuleHost host(BEATDELAY_PATH, script, Callback::Null);
    host.setBlockSize(kBlock);
    host.open();
    BenchModule buffers;
    (void)host.bindStream(TempoDelayModule::PinBpm, buffers.bpm.data());
    (void)host.bindStream(TempoDelayModule::PinDelayTime, buffers.out.data());
    host.addPinChange(0, TempoDelayModule::PinBpm, legacy::StatusRun, 0);
    host.addPinChange(0, TempoDelayModule::PinDotted, legacy::StatusOneOff, static_cast<int32_t>(state.range(0)));
    host.processBlock(0, kBlock);
    for (auto _ : state) {
        host.processBlock(0, kBlock);
        benchmark::DoNotOptimize(buffers.out.data());
        benchmark::ClobberMemory();
    }
    BEATDELAY_PER_SAMPLE(state);
}

}  // namespace

BENCHMARK(BM_PlainCopy);
BENCHMARK(BM_LiteralDelayTime)->ArgName("dotted")->Arg(0)->Arg(1);
BENCHMARK(BM_ComputeDelayTime)->ArgNames({"path", "dotted"})->ArgsProduct({{0, 1, 2}, {0, 1}});
BENCHMARK(BM_PluginDelayTime)->ArgName("dotted")->Arg(0)->Arg(1);
