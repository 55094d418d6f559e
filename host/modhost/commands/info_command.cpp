#include "modhost/commands/info_command.h"

#include <iomanip>
#include <iostream>
#include <memory>
#include <sstream>

#include "sandbox/job_site.h"
#include "modhost/build_info.h"
#include "engine/exit_code.h"
#include "sandbox/isolated_command.h"
#include "sandbox/library_file_check.h"
#include "modhost/options/numeric_option.h"
#include "engine/describe/plugin_description_json.h"

namespace {

std::string choicesText(const PinInfo& pin) {
    std::ostringstream out;
    for (std::size_t i = 0; i < pin.list.choices.size(); ++i)
        out << (i == 0 ? "" : ", ") << pin.list.choices[i].label << "=" << pin.list.choices[i].value;
    if (!pin.list.problem.empty())
        out << (pin.list.choices.empty() ? "" : ", ") << "(bad list: " << pin.list.problem << ")";
    return out.str();
}

void printText(std::ostream& out, const PluginDescription& d, const BridgeSetup* bridge) {
    out << "file:        " << d.path << "\n";
    if (bridge != nullptr)
        out << "bridge:      " << bridge->program << " (under " << bridge->wine << ", prefix " << bridge->prefix
            << ")\n";
    out << "generation:  " << generationName(d.kind) << " (" << pluginKindName(d.kind);
    if (d.interfaceVersion) out << ", interface version " << *d.interfaceVersion;
    out << ")\n";
    out << "exports:     ";
    for (std::size_t i = 0; i < d.exports.size(); ++i) out << (i == 0 ? "" : ", ") << d.exports[i];
    out << "\n";
    out << "name:        " << d.name << "\n";
    out << "identifier:  " << d.identifier << "\n";
    out << "about:\n";
    std::istringstream lines(d.about);
    for (std::string line; std::getline(lines, line);) out << "  " << line << "\n";

    std::size_t nameWidth = 4, defaultWidth = 7;
    for (const PinInfo& pin : d.pins) {
        nameWidth = std::max(nameWidth, pin.name.size());
        defaultWidth = std::max(defaultWidth, pin.defaultText.value_or("-").size());
    }
    out << "pins:\n";
    out << "  " << std::left << std::setw(3) << "#"
        << "  " << std::setw(static_cast<int>(nameWidth)) << "name"
        << "  " << std::setw(9) << "direction"
        << "  " << std::setw(6) << "type"
        << "  " << std::setw(static_cast<int>(defaultWidth)) << "default"
        << "  choices\n";
    for (const PinInfo& pin : d.pins) {
        out << "  " << std::left << std::setw(3) << pin.index << "  " << std::setw(static_cast<int>(nameWidth))
            << (pin.hasName ? pin.name : "(none)") << "  " << std::setw(9) << directionName(pin.direction) << "  "
            << std::setw(6) << datatypeName(pin.datatype) << "  " << std::setw(static_cast<int>(defaultWidth))
            << pin.defaultText.value_or("-") << "  " << choicesText(pin) << "\n";
    }
}

}  // namespace

namespace {

int runInfo(const std::string& library, bool json, const std::string& timeoutText) {
    const double timeout = parseRealOption("--timeout", timeoutText, 0.0, 86400.0);
    // Reading the description runs the plug-in's code (its start-up code,
    // its entry, its dispatcher): where the sandbox runs it, so that a crash
    // or a hang is reported instead of taking modhost with it.
    // For a DLL, which bridge program described it: one found elsewhere than
    // the user thinks (another build's) is seen here first.
    const auto show = [&](const PluginDescription& description, const BridgeSetup* bridge = nullptr) {
        std::ostringstream out;
        if (json) {
            nlohmann::json shown = describeAsJson(description);
            if (bridge != nullptr)
                shown["bridge"] = {{"program", bridge->program}, {"wine", bridge->wine}, {"prefix", bridge->prefix}};
            out << withBuildInfo(shown).dump(2, ' ', false, nlohmann::json::error_handler_t::replace) << "\n";
        } else {
            printText(out, description, bridge);
        }
        CommandReply done;
        done.out = out.str();
        return done;
    };
    const CommandReply reply = guardedReply([&] {
        const JobSite where = jobSiteFor(library);
        return show(describeIn(where, timeout), where.bridge ? &*where.bridge : nullptr);
    });
    if (reply.code != 0) {
        if (json && reply.code == static_cast<int>(ExitCode::LoadFailed))
            std::cout << loadFailureJson(library, reply.cause, reasonOf(library, reply.message), reply.hint).dump(2)
                      << "\n";
        return printFailure(reply);
    }
    std::cout << reply.out;
    return 0;
}

}  // namespace

void addInfoCommand(CLI::App& app, std::function<int()>& run) {
    CLI::App* command = app.add_subcommand("info", "Show a plug-in's generation, exports, texts and pins");
    auto library = std::make_shared<std::string>();
    auto json = std::make_shared<bool>(false);
    auto timeout = std::make_shared<std::string>("10");
    command->add_option("LIB", *library, "Plug-in library file (path)")->required();
    command->add_flag("--json", *json, "Print the description as JSON");
    command->add_option("--timeout", *timeout, "Seconds the plug-in may take to describe itself (0: no limit)")
        ->capture_default_str();
    command->footer(exitCodeTable());
    command->callback([&run, library, json, timeout] {
        run = [library, json, timeout] { return runInfo(*library, *json, *timeout); };
    });
}
