#include "modhost/commands/lv2_command.h"

#include <filesystem>
#include <iostream>
#include <memory>

#include "modhost/lv2/bundle_writer.h"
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

int runLv2(const Lv2Options& options) {
    BundleRequest request;
    request.library = options.library;
    request.bundle = options.bundle;
    request.uri = options.uri;
    request.wrapper = findWrapperBinary();
    request.overwrite = options.overwrite;
    request.force = options.force;
    const BundleSummary summary = writeBundle(request);
    if (!summary.validated)
        std::cerr << "modhost: warning: the module fails validation (" << summary.verdict
                  << "); the bundle was made because of --force\n";
    std::cout << "wrote " << options.bundle << ": " << summary.name << " as <" << summary.uri << ">"
              << (summary.hardRealtime ? ", hard real-time" : "") << "\n";
    for (const LayoutPort& port : summary.layout.ports)
        std::cout << "  port " << port.index << " " << port.symbol << ": " << portRoleText(port.role)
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
