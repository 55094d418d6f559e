// processBlock split by 0, 1, 8 and 64 events, each a quantize change at its
// own sample, as a host delivers them: every iteration queues the events
// (OpAddEvent: one allocation each) and renders the block (one release each).
#include <benchmark/benchmark.h>

#include "bench_buffers.h"

static void BM_BlockWithEvents(benchmark::State& state) {
    BenchModule b;
    const auto events = static_cast<uint32_t>(state.range(0));
    uint32_t clock = b.module.getSampleClock();
    for (auto _ : state) {
        for (uint32_t k = 0; k < events; ++k) {
            const uint32_t at = clock + (k * kBlock) / events + 1;
            b.module.insertEvent(LegacyEventRecord{at, legacy::EventPinStatus, legacy::StatusRun,
                                                   static_cast<int32_t>(k % 7), TempoDelayModule::PinQuantize});
        }
        b.module.processBlock(0, kBlock);
        clock += kBlock;
        benchmark::DoNotOptimize(b.out.data());
        benchmark::ClobberMemory();
    }
    BEATDELAY_PER_SAMPLE(state);
}
BENCHMARK(BM_BlockWithEvents)->Arg(0)->Arg(1)->Arg(8)->Arg(64);
