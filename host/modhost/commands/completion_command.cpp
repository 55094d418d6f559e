#include "modhost/commands/completion_command.h"

#include <iostream>
#include <memory>
#include <string>

#include "engine/exit_code.h"
#include "modhost/completion/bash_completion.h"
#include "sandbox/isolated_command.h"
#include "sandbox/library_file_check.h"
#include "engine/describe/plugin_description.h"

namespace {

// A plug-in that takes longer than this to describe itself offers no names:
// a Tab key must not hang.
constexpr double kPinsSeconds = 2.0;

// The input pins' names, one a line: described in a child, as `info` does,
// so that a plug-in that crashes or hangs costs the Tab key nothing. A
// Windows DLL offers none (describing it starts Wine, which is not cheap).
int printPins(const std::string& library) {
    const CommandReply reply = runIsolatedCommand(
        [&] {
            checkLibraryFile(library);
            if (libraryFormat(library) != LibraryFormat::Elf) return CommandReply{};
            CommandReply names;
            for (const PinInfo& pin : describePlugin(library).pins)
                if (pin.isInput() && pin.hasName) names.out += pin.name + "\n";
            return names;
        },
        kPinsSeconds, true);
    if (reply.code != 0) return reply.code;
    std::cout << reply.out;
    return 0;
}

}  // namespace

void addCompletionCommand(CLI::App& app, std::function<int()>& run) {
    CLI::App* command = app.add_subcommand("completion",
                                           "Print the bash completion script (source it, or install it as "
                                           "share/bash-completion/completions/modhost)");
    auto pinsOf = std::make_shared<std::string>();
    command->add_option("--pins", *pinsOf, "Print the input pin names of a plug-in library, one a line")
        ->type_name("LIB");
    command->footer(exitCodeTable());
    command->callback([&run, &app, pinsOf] {
        run = [&app, pinsOf] {
            if (!pinsOf->empty()) return printPins(*pinsOf);
            std::cout << bashCompletionScript(app);
            return 0;
        };
    });
}
