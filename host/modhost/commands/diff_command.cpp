#include "modhost/commands/diff_command.h"

#include <cstring>
#include <iomanip>
#include <iostream>
#include <memory>
#include <sstream>

#include "modhost/compare/wav_diff.h"
#include "engine/exit_code.h"

namespace {

std::string bitsText(float value) {
    uint32_t bits = 0;
    std::memcpy(&bits, &value, sizeof bits);
    std::ostringstream text;
    text << std::setprecision(9) << value << " (0x" << std::hex << std::setw(8) << std::setfill('0') << bits << ")";
    return text.str();
}

std::string where(const SampleAt& at, int rate) {
    std::ostringstream text;
    text << "frame " << at.frame;
    if (rate > 0) text << " (" << static_cast<double>(at.frame) / rate << " s)";
    text << ", channel " << at.channel;
    return text.str();
}

int runDiff(const std::string& pathA, const std::string& pathB) {
    const WavComparison result = compareWavFiles(pathA, pathB);
    const AudioShape& shape = result.a;
    std::ostringstream described;
    described << shape.frames << " frames, " << shape.channels << " channel(s) at " << shape.rate << " Hz";
    if (result.identical()) {
        std::cout << pathA << " and " << pathB << " are identical to the bit: " << described.str() << "\n";
        if (result.a.format != result.b.format)
            std::cout << "  (stored as " << result.a.format << " and " << result.b.format << ")\n";
        return 0;
    }
    std::cout << pathA << " and " << pathB << " differ";
    if (result.comparedSamples > 0)
        std::cout << " in " << result.differingSamples << " of " << result.comparedSamples << " samples";
    std::cout << "\n";
    for (const std::string& line : result.shapeDifferences) std::cout << "  " << line << "\n";
    if (result.first)
        std::cout << "  first difference: " << where(*result.first, shape.rate) << ": " << bitsText(result.first->a)
                  << " vs " << bitsText(result.first->b) << "\n";
    if (result.largest)
        std::cout << "  largest difference: " << std::setprecision(9) << result.largestDifference << ", "
                  << decibels(result.largestDifference) << " re full scale"
                  << (result.peakA > 0.0
                          ? ", " + decibels(result.largestDifference / result.peakA) + " re " + pathA + "'s peak"
                          : std::string())
                  << ", at " << where(*result.largest, shape.rate) << ": " << bitsText(result.largest->a) << " vs "
                  << bitsText(result.largest->b) << "\n";
    if (result.nonFiniteDifferences > 0)
        std::cout << "  " << result.nonFiniteDifferences << " differing sample(s) hold a NaN or an infinity\n";
    return static_cast<int>(ExitCode::ChecksFailed);
}

}  // namespace

void addDiffCommand(CLI::App& app, std::function<int()>& run) {
    auto paths = std::make_shared<std::pair<std::string, std::string>>();
    CLI::App* command =
        app.add_subcommand("diff", "Compare two audio files sample by sample, to the bit (exit 1 when they differ)");
    command->add_option("A", paths->first, "First audio file (WAV or any format libsndfile reads)")->required();
    command->add_option("B", paths->second, "Second audio file")->required();
    command->footer(exitCodeTable());
    command->callback([&run, paths] { run = [paths] { return runDiff(paths->first, paths->second); }; });
}
