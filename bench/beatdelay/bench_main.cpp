// The beatdelay benchmarks' main: the console report, then the ratios of
// each fast path to the literal baseline, measured in this same run.
//   taskset -c 2 bin/beatdelay_bench --benchmark_repetitions=5
#include <benchmark/benchmark.h>

#include <string>

#include "ratio_reporter.h"

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    RatioReporter reporter;
    for (const char* dotted : {"0", "1"}) {
        const std::string literal = std::string("BM_LiteralDelayTime/dotted:") + dotted;
        reporter.addPair(std::string("BM_PluginDelayTime/dotted:") + dotted, literal);
        for (const char* path : {"0", "1", "2"})
            reporter.addPair(std::string("BM_ComputeDelayTime/path:") + path + "/dotted:" + dotted, literal);
    }
    for (const char* pending : {"64", "4096"})
        reporter.addPair(std::string("BM_EventCost/pending:") + pending, "BM_EventCost/pending:1");
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
