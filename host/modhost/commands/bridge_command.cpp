#include "modhost/commands/bridge_command.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <memory>
#include <string>

#include "engine/exit_code.h"
#include "sandbox/wine_bridge.h"

namespace {

namespace fs = std::filesystem;

constexpr LibraryFormat kFormats[] = {LibraryFormat::WindowsI686, LibraryFormat::WindowsX86_64};

const char* wordSize(LibraryFormat format) { return format == LibraryFormat::WindowsI686 ? "32" : "64"; }

// The bytes of the files under `folder`, links not followed: a prefix links
// its drives to folders outside it (z: is the root folder).
uintmax_t bytesUnder(const fs::path& folder) {
    uintmax_t total = 0;
    std::error_code error;
    for (fs::recursive_directory_iterator it(folder, fs::directory_options::skip_permission_denied, error), end;
         !error && it != end; it.increment(error)) {
        std::error_code sizeError;
        if (it->is_regular_file(sizeError) && !it->is_symlink(sizeError)) {
            const uintmax_t size = it->file_size(sizeError);
            if (!sizeError) total += size;
        }
    }
    return total;
}

std::string sizeText(uintmax_t bytes) {
    char text[32];
    if (bytes >= 1000u * 1000u * 1000u)
        std::snprintf(text, sizeof text, "%.1f GB", static_cast<double>(bytes) / 1e9);
    else
        std::snprintf(text, sizeof text, "%.0f MB", static_cast<double>(bytes) / 1e6);
    return text;
}

int showBridges() {
    for (const LibraryFormat format : kFormats) {
        std::cout << wordSize(format) << "-bit DLLs:\n";
        const std::string program = findBridgeProgram(format);
        if (!program.empty()) {
            std::cout << "  bridge:  " << program << "\n";
        } else {
            std::cout << "  bridge:  not found; looked in";
            for (const std::string& folder : bridgeFolders(format)) std::cout << " " << folder;
            std::cout << "\n";
        }
        const std::string prefix = winePrefixFolder(format);
        std::error_code error;
        if (fs::exists(prefix, error))
            std::cout << "  prefix:  " << prefix << " (" << sizeText(bytesUnder(prefix)) << ")\n";
        else
            std::cout << "  prefix:  " << prefix << " (not made yet: the first use of such a DLL makes it)\n";
    }
    return 0;
}

// Removes each prefix and the files modhost keeps beside it (its lock and
// the log of its making), under the lock that a modhost making it holds,
// once the prefix's Wine server has ended (it ends with the prefix's last
// program: a DLL still at work is waited for).
int cleanBridges() {
    bool failed = false;
    for (const LibraryFormat format : kFormats) {
        const std::string prefix = winePrefixFolder(format);
        std::error_code error;
        if (!fs::exists(prefix, error) && !fs::exists(prefix + ".lock", error)) {
            std::cout << "no Wine prefix " << prefix << "\n";
            continue;
        }
        const uintmax_t bytes = bytesUnder(prefix);
        const int lock = open((prefix + ".lock").c_str(), O_RDWR | O_CLOEXEC);
        if (lock >= 0)
            while (flock(lock, LOCK_EX) != 0 && errno == EINTR) {}
        waitForWineServer(format);
        fs::remove_all(prefix, error);
        if (error) {
            std::cerr << "modhost: cannot remove the Wine prefix " << prefix << ": " << error.message() << "\n";
            failed = true;
        } else {
            for (const char* beside : {".log", ".log.server", ".lock"}) fs::remove(prefix + beside, error);
            std::cout << "removed the Wine prefix " << prefix << " (" << sizeText(bytes) << ")\n";
        }
        if (lock >= 0) close(lock);
    }
    return static_cast<int>(failed ? ExitCode::OutputFailed : ExitCode::Success);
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
    command->callback([&run, clean] { run = [clean] { return *clean ? cleanBridges() : showBridges(); }; });
}
