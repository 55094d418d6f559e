// modhost: our host program for plug-ins of both interface generations.
#include <CLI/CLI.hpp>

#include <functional>
#include <iostream>

#include "modhost/commands/bench_command.h"
#include "modhost/commands/bridge_command.h"
#include "modhost/build_info.h"
#include "modhost/commands/completion_command.h"
#include "modhost/commands/diff_command.h"
#include "modhost/commands/demo_command.h"
#include "engine/exit_code.h"
#include "modhost/commands/fuzz_command.h"
#include "modhost/commands/info_command.h"
#include "sandbox/library_file_check.h"
#include "modhost/inputs/timeline_template.h"
#include "load_error.h"
#include "modhost/commands/lv2_command.h"
#include "modhost/commands/play_command.h"
#include "modhost/commands/render_command.h"
#include "modhost/commands/validate_command.h"

int main(int argc, char** argv) {
    CLI::App app{
        "modhost: loads a plug-in of either interface generation, shows its pins, renders it to WAV, "
        "validates it against the interface contract, renders the showcase (demo) and measures its cost (bench)."};
    // Usage lines say "modhost" however the program was started.
    app.name("modhost");
    app.footer(exitCodeTable());
    app.set_version_flag(
        "--version", [] { return versionText(); },
        "Print the version, the git description of the build and its instruction sets");
    app.set_help_all_flag("--help-all", "Print the help of every command");
    app.require_subcommand(1);

    std::function<int()> run;
    addInfoCommand(app, run);
    addRenderCommand(app, run);
    addTimelineTemplateCommand(app, run);
    addDiffCommand(app, run);
    addFuzzCommand(app, run);
    addValidateCommand(app, run, argv[0]);
    addDemoCommand(app, run, argv[0]);
    addPlayCommand(app, run);
    addBenchCommand(app, run);
    addBridgeCommand(app, run);
    addCompletionCommand(app, run);
    addLv2Command(app, run);

    try {
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp& e) {
        return app.exit(e);
    } catch (const CLI::CallForAllHelp& e) {
        return app.exit(e);
    } catch (const CLI::CallForVersion& e) {
        return app.exit(e);
    } catch (const CLI::ParseError& e) {
        app.exit(e);
        return static_cast<int>(ExitCode::Usage);
    }

    try {
        return run ? run() : static_cast<int>(ExitCode::Usage);
    } catch (const CommandError& e) {
        std::cerr << "modhost: " << e.what() << "\n";
        return static_cast<int>(e.code());
    } catch (const LibraryRefused& e) {
        std::cerr << "modhost: " << e.what() << "\n";
        if (!e.hint().empty()) std::cerr << "modhost: " << e.hint() << "\n";
        return static_cast<int>(ExitCode::LoadFailed);
    } catch (const LoadError& e) {
        std::cerr << "modhost: " << e.what() << "\n";
        return static_cast<int>(ExitCode::LoadFailed);
    } catch (const std::exception& e) {
        std::cerr << "modhost: internal error: " << e.what() << "\n";
        return static_cast<int>(ExitCode::Internal);
    }
}
