#include "modhost/commands/demo_command.h"

#include <chrono>
#include <iostream>
#include <memory>

#include "engine/exit_code.h"
#include "modhost/demo/midi_demo.h"
#include "modhost/demo/showcase.h"
#include "modhost/demo/showcase_validation.h"

namespace {

struct DemoOptions {
    std::string out = "demo-out";
    std::string argv0;
};

int runDemo(const DemoOptions& options) {
    const auto start = std::chrono::steady_clock::now();
    const ShowcasePlugins plugins = findShowcasePlugins(options.argv0);
    const auto made = [&](const ShowcaseItem& item) {
        std::cout << item.path << "  " << item.what << "\n" << std::flush;
    };
    const bool passed = validateShowcasePlugins(plugins, options.out, made);
    std::cerr << "modhost demo: rendering the showcase into " << options.out << "\n";
    renderShowcase(plugins, options.out, made);
    renderMidiDemo(plugins, options.out, made);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::cerr << "modhost demo: done in " << static_cast<int>(seconds * 10.0) / 10.0 << " s\n";
    return static_cast<int>(passed ? ExitCode::Success : ExitCode::ChecksFailed);
}

}  // namespace

void addDemoCommand(CLI::App& app, std::function<int()>& run, const char* argv0) {
    auto options = std::make_shared<DemoOptions>();
    options->argv0 = argv0 != nullptr ? argv0 : "modhost";
    CLI::App* command = app.add_subcommand(
        "demo",
        "Validate both built plug-ins (found next to modhost) and render the showcase: the 32 waveforms, "
        "their cycles and spectra, a unison-and-sync example with its spectrogram, the tempo module's "
        "delay times");
    command->add_option("--out", options->out, "Folder to write the showcase into")->capture_default_str();
    command->footer(exitCodeTable());
    command->callback([&run, options] { run = [options] { return runDemo(*options); }; });
}
