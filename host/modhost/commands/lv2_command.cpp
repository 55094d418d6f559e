#include "modhost/commands/lv2_command.h"

#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <memory>

#include "bundle_writer.h"
#include "engine/exit_code.h"

namespace fs = std::filesystem;

namespace {

struct Lv2Options {
    std::string library;
    std::string bundle;
    std::string uri;
    bool overwrite = false;
    bool force = false;
};

// $MODHOST_LV2_WRAPPER, else the wrapper built beside modhost, else the
// installed one (lib/pinworks beside the program's bin folder).
fs::path wrapperPath() {
    if (const char* given = std::getenv("MODHOST_LV2_WRAPPER"); given != nullptr && *given != '\0') return given;
    std::error_code error;
    const fs::path self = fs::read_symlink("/proc/self/exe", error);
    const fs::path folder = error ? fs::path(".") : self.parent_path();
    const fs::path installed = folder.parent_path() / "lib" / "pinworks" / kWrapperBinaryName;
    if (!fs::exists(folder / kWrapperBinaryName, error) && fs::exists(installed, error)) return installed;
    return folder / kWrapperBinaryName;
}

const char* roleName(PortRole role) {
    switch (role) {
    case PortRole::AudioOutput: return "audio output";
    case PortRole::StreamInput: return "control / CV input";
    case PortRole::ListInput: return "enumeration";
    case PortRole::BoolInput: return "toggle";
    case PortRole::IntInput: return "integer";
    case PortRole::MidiInput: return "MIDI input (optional)";
    case PortRole::TimeInput: return "transport input (optional)";
    }
    return "";
}

int runLv2(const Lv2Options& options) {
    BundleRequest request;
    request.library = options.library;
    request.bundle = options.bundle;
    request.uri = options.uri;
    request.wrapper = wrapperPath();
    request.overwrite = options.overwrite;
    request.force = options.force;
    const BundleSummary summary = writeBundle(request);
    if (!summary.validated)
        std::cerr << "modhost: warning: the module fails validation (" << summary.verdict
                  << "); the bundle was made because of --force\n";
    std::cout << "wrote " << options.bundle << ": " << summary.name << " as <" << summary.uri << ">"
              << (summary.hardRealtime ? ", hard real-time" : "") << "\n";
    for (const LayoutPort& port : summary.layout.ports)
        std::cout << "  port " << port.index << " " << port.symbol << ": " << roleName(port.role)
                  << (port.pin >= 0 ? " (pin " + std::to_string(port.pin) + ")" : std::string()) << "\n";
    std::cout << "LV2_PATH=" << fs::absolute(fs::path(options.bundle)).parent_path().string() << ":$LV2_PATH\n";
    return 0;
}

}  // namespace

void addLv2Command(CLI::App& app, std::function<int()>& run) {
    auto options = std::make_shared<Lv2Options>();
    CLI::App* command = app.add_subcommand(
        "lv2", "Make an LV2 bundle of a Linux module library of either generation, for any LV2 host");
    command->add_option("LIB", options->library, "Module library file (a Linux .so)")->required();
    command->add_option("-o,--output", options->bundle, "The bundle folder to write (NAME.lv2)")->required();
    command->add_option("--uri", options->uri,
                        "The plug-in URI (default: our modules' fixed URIs, else one made "
                        "from the module's identifier)");
    command->add_flag("--overwrite", options->overwrite, "Replace an existing bundle folder");
    command->add_flag("--force", options->force, "Make the bundle even when the module fails validation");
    command->callback([&run, options] { run = [options] { return runLv2(*options); }; });
}
