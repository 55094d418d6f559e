// Events: processBlock split by 0, 1, 8 and 64 events per 1024-sample block,
// and the cost of one event (insert, apply, release) with 1, 64 or 4096
// events pending behind it.
#include <benchmark/benchmark.h>

#include "bench_buffers.h"

namespace {

// Each iteration queues the events, each a quantize change at its own
// sample as a host delivers them (OpAddEvent: a spare node each, from the
// nodes reserved at open), and renders the block (each node back to the
// spare ones).
void BM_BlockWithEvents(benchmark::State& state) {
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

// One event in steady state: `pending` events wait, one per sample from the
// clock on; each iteration appends one more after the last (in time order,
// as hosts hand them over) and renders one sample, which applies and
// releases the event at the head. The list stays `pending` long, so a cost
// that grew with its length would show here; the nodes, reserved at open or
// taken while the list filled, are reused from then on, so no iteration
// calls the heap. pending 0 is the same
// one-sample block without any event: the part of the figure that is not
// the event's.
void BM_EventCost(benchmark::State& state) {
    BenchModule b;
    const auto pending = static_cast<uint32_t>(state.range(0));
    const uint32_t clock = b.module.getSampleClock();
    auto quantizeChange = [](uint32_t at) {
        return LegacyEventRecord{at, legacy::EventPinStatus, legacy::StatusRun, static_cast<int32_t>(at % 7),
                                 TempoDelayModule::PinQuantize};
    };
    for (uint32_t k = 0; k < pending; ++k) b.module.insertEvent(quantizeChange(clock + k));
    uint32_t next = clock + pending;
    int32_t start = 0;
    for (auto _ : state) {
        if (pending > 0) b.module.insertEvent(quantizeChange(next++));
        b.module.processBlock(start, 1);
        start = (start + 1) % kBlock;
        benchmark::ClobberMemory();
    }
    benchmark::DoNotOptimize(b.out.data());
    state.counters["per_event"] =
        benchmark::Counter(1.0, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

}  // namespace

BENCHMARK(BM_BlockWithEvents)->ArgName("events")->Arg(0)->Arg(1)->Arg(8)->Arg(64);
BENCHMARK(BM_EventCost)->ArgName("pending")->Arg(0)->Arg(1)->Arg(64)->Arg(4096);
