// computeDelayTime per sample, against a plain copy of the same buffer: the
// floor of any per-sample loop over one input and one output stream.
#include <benchmark/benchmark.h>

#include "bench_buffers.h"

static void BM_PlainCopy(benchmark::State& state) {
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
BENCHMARK(BM_PlainCopy);

// Argument: the dotted selection (0 no, 1 halves).
static void BM_ComputeDelayTime(benchmark::State& state) {
    BenchModule b;
    b.module.insertEvent(LegacyEventRecord{0, legacy::EventPinStatus, legacy::StatusRun,
                                           static_cast<int32_t>(state.range(0)), TempoDelayModule::PinDotted});
    b.module.processBlock(0, 1);
    for (auto _ : state) {
        b.module.computeDelayTime(0, kBlock);
        benchmark::DoNotOptimize(b.out.data());
        benchmark::ClobberMemory();
    }
    BEATDELAY_PER_SAMPLE(state);
}
BENCHMARK(BM_ComputeDelayTime)->Arg(0)->Arg(1);
