#include "modhost/wine/wine_prefixes.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <string>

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

}  // namespace

void describeBridges(std::ostream& out) {
    for (const LibraryFormat format : kFormats) {
        out << wordSize(format) << "-bit DLLs:\n";
        const std::string program = findBridgeProgram(format);
        if (!program.empty()) {
            out << "  bridge:  " << program << "\n";
        } else {
            out << "  bridge:  not found; looked in";
            for (const std::string& folder : bridgeFolders(format)) out << " " << folder;
            out << "\n";
        }
        const std::string prefix = winePrefixFolder(format);
        std::error_code error;
        if (fs::exists(prefix, error))
            out << "  prefix:  " << prefix << " (" << sizeText(bytesUnder(prefix)) << ")\n";
        else
            out << "  prefix:  " << prefix << " (not made yet: the first use of such a DLL makes it)\n";
    }
}

bool removeWinePrefixes(std::ostream& out, std::ostream& err) {
    bool failed = false;
    for (const LibraryFormat format : kFormats) {
        const std::string prefix = winePrefixFolder(format);
        std::error_code error;
        if (!fs::exists(prefix, error) && !fs::exists(prefix + ".lock", error)) {
            out << "no Wine prefix " << prefix << "\n";
            continue;
        }
        const uintmax_t bytes = bytesUnder(prefix);
        const int lock = open((prefix + ".lock").c_str(), O_RDWR | O_CLOEXEC);
        if (lock >= 0)
            while (flock(lock, LOCK_EX) != 0 && errno == EINTR) {}
        waitForWineServer(format);
        fs::remove_all(prefix, error);
        if (error) {
            err << "modhost: cannot remove the Wine prefix " << prefix << ": " << error.message() << "\n";
            failed = true;
        } else {
            for (const char* beside : {".log", ".log.server", ".lock"}) fs::remove(prefix + beside, error);
            out << "removed the Wine prefix " << prefix << " (" << sizeText(bytes) << ")\n";
        }
        if (lock >= 0) close(lock);
    }
    return !failed;
}
