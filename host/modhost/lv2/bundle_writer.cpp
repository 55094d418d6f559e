#include "modhost/lv2/bundle_writer.h"

#include <cctype>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "lv2/bundle_config.h"
#include "engine/exit_code.h"
#include "sandbox/library_file_check.h"
#include "engine/describe/plugin_description.h"
#include "modhost/lv2/plugin_turtle.h"
#include "modhost/validate/validator.h"

namespace fs = std::filesystem;

namespace {

void writeText(const fs::path& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary);
    out << text;
    if (!out.flush()) throw CommandError(ExitCode::OutputFailed, "cannot write " + path.string());
}

// Only a folder that is empty or is a bundle already is replaced, so that
// a slip of -o never wipes a folder of something else.
void prepareFolder(const BundleRequest& request) {
    const fs::path& bundle = request.bundle;
    std::error_code error;
    if (fs::exists(bundle, error)) {
        if (!request.overwrite)
            throw CommandError(ExitCode::OutputExists, bundle.string() + " exists (give --overwrite to replace it)");
        if (!fs::is_directory(bundle, error))
            throw CommandError(ExitCode::OutputFailed, bundle.string() + " exists and is no folder");
        if (!fs::is_empty(bundle, error) && !fs::exists(bundle / "manifest.ttl", error))
            throw CommandError(ExitCode::OutputFailed,
                               bundle.string() + " is a folder with no manifest.ttl: not replaced, it is no bundle");
        fs::remove_all(bundle, error);
        if (error)
            throw CommandError(ExitCode::OutputFailed, "cannot remove " + bundle.string() + ": " + error.message());
    }
    fs::create_directories(bundle, error);
    if (error) throw CommandError(ExitCode::OutputFailed, "cannot make " + bundle.string() + ": " + error.message());
}

void copyInto(const fs::path& from, const fs::path& to) {
    std::error_code error;
    fs::copy_file(from, to, fs::copy_options::overwrite_existing, error);
    if (error) throw CommandError(ExitCode::OutputFailed, "cannot copy " + from.string() + ": " + error.message());
}

bool passed(const ValidationReport& report, const std::string& check) {
    for (const CheckOutcome& outcome : report.outcomes)
        if (outcome.name == check) return outcome.status == CheckStatus::Passed;
    return false;
}

}  // namespace

std::string defaultModuleUri(const std::string& identifier) {
    if (identifier == "Kestrin Vorstel SE") return kWavebankUri;
    if (identifier == "Tessaly Quaverly Time") return kBeatdelayUri;
    std::string slug;
    for (char c : identifier) {
        const auto u = static_cast<unsigned char>(c);
        if (std::isalnum(u))
            slug += static_cast<char>(std::tolower(u));
        else if (!slug.empty() && slug.back() != '-')
            slug += '-';
    }
    while (!slug.empty() && slug.back() == '-') slug.pop_back();
    return kModuleUriBase + (slug.empty() ? std::string("unnamed") : slug);
}

BundleSummary writeBundle(const BundleRequest& request) {
    // A Windows file is refused by its first bytes, whatever else it holds:
    // no LV2 host on Linux loads it.
    char magic[2] = {};
    std::ifstream(request.library, std::ios::binary).read(magic, 2);
    if (magic[0] == 'M' && magic[1] == 'Z')
        throw LibraryRefused(request.library, "windows-dll", "a Windows PE file (a DLL)",
                             "LV2 hosts on Linux load ELF libraries: make the bundle from the Linux build of the "
                             "module (the linux64 preset's build/linux64/bin/lib<name>.so)");
    (void)libraryFormat(request.library);  // the loader's reason for anything else
    if (!fs::exists(request.wrapper))
        throw CommandError(ExitCode::Internal, "the LV2 wrapper " + request.wrapper.string() +
                                                   " is missing (build the pinworks-lv2 target)");

    ValidationOptions options;
    options.progress = false;
    const ValidationReport report = validatePlugin(request.library, options);
    if (report.failed() && !request.force) {
        std::ostringstream text;
        printReport(text, report);
        throw CommandError(ExitCode::ChecksFailed,
                           "the module fails validation, so no bundle is made (--force makes "
                           "it anyway):\n" +
                               text.str());
    }

    const PluginDescription module = describePlugin(request.library);
    BundleSummary summary;
    summary.uri = request.uri.empty() ? defaultModuleUri(module.identifier) : request.uri;
    summary.name = module.name.empty() ? module.identifier : module.name;
    summary.layout = layoutPorts(module.pins);
    summary.validated = !report.failed();
    summary.verdict = report.verdictLine();
    // Declared hard real-time only where the allocation check proves the
    // audio path heap-free: process calls, pin changes and, for the older
    // generation, queueing events (OpAddEvent) and applying them.
    summary.hardRealtime = passed(report, "alloc.audio-path");

    prepareFolder(request);
    const fs::path libraryName = fs::path(request.library).filename();
    // The description is named after the URI's last segment: wavebank.ttl.
    const std::string symbol = portSymbol(summary.uri.substr(summary.uri.find_last_of("/#:") + 1));
    TurtleInput turtle{summary.uri, kWrapperBinaryName, symbol + ".ttl", module, summary.layout, summary.hardRealtime};
    writeText(request.bundle / "manifest.ttl", manifestTurtle(turtle));
    writeText(request.bundle / turtle.ttl, pluginTurtle(turtle));
    copyInto(request.library, request.bundle / libraryName);
    copyInto(request.wrapper, request.bundle / kWrapperBinaryName);
    const auto digest = fileDigest((request.bundle / libraryName).string());
    if (!digest)
        throw CommandError(ExitCode::OutputFailed, "cannot read back " + (request.bundle / libraryName).string());
    writeText(request.bundle / kBundleConfigName, bundleConfigText({summary.uri, libraryName.string(), *digest}));
    return summary;
}

std::filesystem::path findWrapperBinary() {
    if (const char* given = std::getenv("MODHOST_LV2_WRAPPER"); given != nullptr && *given != '\0') return given;
    std::error_code error;
    const fs::path self = fs::read_symlink("/proc/self/exe", error);
    const fs::path folder = error ? fs::path(".") : self.parent_path();
    const fs::path installed = folder.parent_path() / "lib" / "pinworks" / kWrapperBinaryName;
    if (!fs::exists(folder / kWrapperBinaryName, error) && fs::exists(installed, error)) return installed;
    return folder / kWrapperBinaryName;
}
