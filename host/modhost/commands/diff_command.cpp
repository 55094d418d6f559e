#include "modhost/commands/diff_command.h"

#include <iostream>
#include <memory>

#include "engine/exit_code.h"
#include "modhost/compare/comparison_text.h"
#include "modhost/compare/wav_diff.h"

namespace {

int runDiff(const std::string& pathA, const std::string& pathB) {
    const WavComparison result = compareWavFiles(pathA, pathB);
    writeComparison(std::cout, result, pathA, pathB);
    return static_cast<int>(result.identical() ? ExitCode::Success : ExitCode::ChecksFailed);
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
