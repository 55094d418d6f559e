#include "modhost/demo/showcase_validation.h"

#include <filesystem>
#include <fstream>
#include <iostream>

#include "engine/exit_code.h"
#include "modhost/validate/validator.h"

namespace fs = std::filesystem;

namespace {

// The demo validates with a fixed seed, so that two runs report alike.
constexpr uint64_t kDemoSeed = 1;

std::string besideExecutable(const std::string& argv0, const std::string& file) {
    std::error_code error;
    fs::path self = fs::read_symlink("/proc/self/exe", error);
    if (error) self = fs::absolute(argv0, error);
    return (self.parent_path() / file).string();
}

}  // namespace

ShowcasePlugins findShowcasePlugins(const std::string& argv0) {
    const ShowcasePlugins plugins{besideExecutable(argv0, "libwavebank.so"),
                                  besideExecutable(argv0, "libbeatdelay.so")};
    for (const std::string& path : {plugins.wavebank, plugins.beatdelay})
        if (!fs::exists(path))
            throw CommandError(ExitCode::LoadFailed, path + ": not found next to modhost (build the plug-ins first)");
    return plugins;
}

bool validateShowcasePlugins(const ShowcasePlugins& plugins, const std::string& outDir,
                             const std::function<void(const ShowcaseItem&)>& made) {
    std::error_code error;
    fs::create_directories(outDir + "/validation", error);
    if (error) throw CommandError(ExitCode::OutputFailed, outDir + ": " + error.message());
    bool passed = true;
    for (const auto& [name, path] :
         {std::pair{"wavebank", plugins.wavebank}, std::pair{"beatdelay", plugins.beatdelay}}) {
        std::cerr << "modhost demo: validating " << path << "\n";
        ValidationOptions validation;
        validation.seed = kDemoSeed;
        const ValidationReport report = validatePlugin(path, validation);
        const std::string file = outDir + "/validation/" + name + ".txt";
        std::ofstream text(file);
        printReport(text, report);
        if (!text) throw CommandError(ExitCode::OutputFailed, file + ": cannot be written");
        made({file, std::string(name) + " validated: " + report.countLine()});
        if (report.failed()) {
            passed = false;
            std::cerr << "modhost demo: " << name << " failed validation; see " << file << "\n";
        }
    }
    return passed;
}
