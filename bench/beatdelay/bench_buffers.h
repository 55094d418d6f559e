// Shared set-up of the beatdelay benchmarks: an opened TempoDelayModule
// without a host, its streams bound to buffers of one block.
#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

#include "beatdelay/tempo/tempo_delay_module.h"

constexpr int32_t kBlock = 1024;

struct BenchModule {
    BenchModule() : bpm(kBlock), out(kBlock) {
        for (int32_t i = 0; i < kBlock; ++i) bpm[static_cast<std::size_t>(i)] = 60.0f + static_cast<float>(i % 120);
        module.open();
        bind(TempoDelayModule::PinBpm, bpm.data());
        bind(TempoDelayModule::PinDelayTime, out.data());
    }
    void bind(int32_t pin, float* buffer) {
        LegacyPinProperties record{};
        module.getPinProperties(pin, record);
        std::memcpy(record.variable, &buffer, sizeof buffer);
    }

    TempoDelayModule module{nullptr};
    std::vector<float> bpm;
    std::vector<float> out;
};

// Reports the time per sample ("ns/sample" in seconds, shown with a suffix).
#define BEATDELAY_PER_SAMPLE(state)                      \
    (state).counters["per_sample"] = benchmark::Counter( \
        static_cast<double>(kBlock), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert)
