// RatioReporter: the console report, followed by the ratios of named pairs
// of benchmarks measured in the same run (baseline time / measured time, so
// that 4x means four times faster than the baseline). With repetitions it
// takes the medians, otherwise the single runs.
#pragma once

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>
#include <utility>
#include <vector>

class RatioReporter : public benchmark::ConsoleReporter {
public:
    // `measured` against `baseline`, both full benchmark names ("BM_X/1").
    void addPair(std::string measured, std::string baseline) {
        pairs_.emplace_back(std::move(measured), std::move(baseline));
    }

    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            if (run.error_occurred) continue;
            const std::string name = run.run_name.str();
            if (run.aggregate_name == "median") {
                medians_[name] = run.GetAdjustedRealTime();
            } else if (run.aggregate_name.empty() && run.repetitions <= 1) {
                medians_[name] = run.GetAdjustedRealTime();
            }
        }
    }

    void Finalize() override {
        ConsoleReporter::Finalize();
        std::printf("\nratios in this run (baseline / measured, medians when repeated):\n");
        for (const auto& [measured, baseline] : pairs_) {
            const auto m = medians_.find(measured);
            const auto b = medians_.find(baseline);
            if (m == medians_.end() || b == medians_.end() || m->second <= 0.0) continue;
            std::printf("  %-44s vs %-28s %6.2fx\n", measured.c_str(), baseline.c_str(), b->second / m->second);
        }
    }

private:
    std::vector<std::pair<std::string, std::string>> pairs_;
    std::map<std::string, double> medians_;
};
