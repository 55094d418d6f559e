#include "engine/bench/steady_clock_cost.h"

#include <algorithm>
#include <array>
#include <chrono>

double steadyClockReadNanoseconds() {
    constexpr int kReads = 2000;
    std::array<double, 9> batches{};
    for (double& batch : batches) {
        const auto began = std::chrono::steady_clock::now();
        auto last = began;
        for (int i = 0; i < kReads; ++i) last = std::chrono::steady_clock::now();
        batch = std::chrono::duration<double, std::nano>(last - began).count() / kReads;
    }
    std::sort(batches.begin(), batches.end());
    return batches[batches.size() / 2];
}
