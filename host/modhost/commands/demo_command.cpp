#include "modhost/commands/demo_command.h"

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>

#include "engine/exit_code.h"
#include "modhost/demo/midi_demo.h"
#include "modhost/demo/showcase.h"
#include "modhost/validate/validator.h"

namespace fs = std::filesystem;

namespace {

// The demo validates with a fixed seed, so that two runs report alike.
constexpr uint64_t kDemoSeed = 1;

struct DemoOptions {
    std::string out = "demo-out";
    std::string argv0;
};

std::string besideExecutable(const std::string& argv0, const std::string& file) {
    std::error_code error;
    fs::path self = fs::read_symlink("/proc/self/exe", error);
    if (error) self = fs::absolute(argv0, error);
    return (self.parent_path() / file).string();
}

int runDemo(const DemoOptions& options) {
    const auto start = std::chrono::steady_clock::now();
    const ShowcasePlugins plugins{besideExecutable(options.argv0, "libwavebank.so"),
                                  besideExecutable(options.argv0, "libbeatdelay.so")};
    for (const std::string& path : {plugins.wavebank, plugins.beatdelay})
        if (!fs::exists(path))
            throw CommandError(ExitCode::LoadFailed, path + ": not found next to modhost (build the plug-ins first)");
    std::error_code error;
    fs::create_directories(options.out + "/validation", error);
    if (error) throw CommandError(ExitCode::OutputFailed, options.out + ": " + error.message());

    const auto made = [&](const ShowcaseItem& item) {
        std::cout << item.path << "  " << item.what << "\n" << std::flush;
    };

    bool checksFailed = false;
    for (const auto& [name, path] :
         {std::pair{"wavebank", plugins.wavebank}, std::pair{"beatdelay", plugins.beatdelay}}) {
        std::cerr << "modhost demo: validating " << path << "\n";
        ValidationOptions validation;
        validation.seed = kDemoSeed;
        const ValidationReport report = validatePlugin(path, validation);
        const std::string file = options.out + "/validation/" + name + ".txt";
        std::ofstream text(file);
        printReport(text, report);
        if (!text) throw CommandError(ExitCode::OutputFailed, file + ": cannot be written");
        made({file, std::string(name) + " validated: " + report.countLine()});
        if (report.failed()) {
            checksFailed = true;
            std::cerr << "modhost demo: " << name << " failed validation; see " << file << "\n";
        }
    }
    std::cerr << "modhost demo: rendering the showcase into " << options.out << "\n";
    renderShowcase(plugins, options.out, made);
    renderMidiDemo(plugins, options.out, made);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::cerr << "modhost demo: done in " << static_cast<int>(seconds * 10.0) / 10.0 << " s\n";
    return static_cast<int>(checksFailed ? ExitCode::ChecksFailed : ExitCode::Success);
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
