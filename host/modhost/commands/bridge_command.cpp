#include "modhost/commands/bridge_command.h"

#include <iostream>
#include <memory>

#include "engine/exit_code.h"
#include "modhost/wine/wine_prefixes.h"

namespace {

int runBridge(bool clean) {
    if (!clean) {
        describeBridges(std::cout);
        return 0;
    }
    return static_cast<int>(removeWinePrefixes(std::cout, std::cerr) ? ExitCode::Success : ExitCode::OutputFailed);
}

}  // namespace

void addBridgeCommand(CLI::App& app, std::function<int()>& run) {
    CLI::App* command = app.add_subcommand(
        "bridge",
        "Show what runs Windows plug-ins (the bridge programs, their Wine prefixes and the room they take), "
        "or remove the prefixes");
    auto clean = std::make_shared<bool>(false);
    command->add_flag("--clean", *clean,
                      "Remove the Wine prefixes under the cache folder; the next use of a DLL makes its prefix "
                      "again (about 10 s). Waits for a DLL still at work to end");
    command->footer(exitCodeTable());
    command->callback([&run, clean] { run = [clean] { return runBridge(*clean); }; });
}
