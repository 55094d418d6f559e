#include "sandbox/wine_bridge.h"

#include <fcntl.h>
#include <langinfo.h>
#include <locale.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <vector>

#include "engine/jobs/bridge_protocol.h"
#include "engine/exit_code.h"
#include "engine/describe/plugin_description_json.h"

namespace {

namespace fs = std::filesystem;

bool is32(LibraryFormat format) { return format == LibraryFormat::WindowsI686; }

const char* programName(LibraryFormat format) { return is32(format) ? "modhost-bridge32.exe" : "modhost-bridge64.exe"; }

const char* prefixName(LibraryFormat format) { return is32(format) ? "wine-win32" : "wine-win64"; }

// What a prefix takes on disk as Wine 8 makes it, for the message that
// tells the user a prefix is being made.
const char* prefixSize(LibraryFormat format) { return is32(format) ? "600 MB" : "1.3 GB"; }

// The first `name` on PATH that can be run, or "".
std::string onPath(const std::string& name) {
    const char* path = std::getenv("PATH");
    std::istringstream dirs(path != nullptr ? path : "/usr/local/bin:/usr/bin:/bin");
    for (std::string dir; std::getline(dirs, dir, ':');) {
        if (dir.empty()) continue;
        const std::string candidate = dir + "/" + name;
        if (access(candidate.c_str(), X_OK) == 0) return candidate;
    }
    return "";
}

std::string cacheFolder() {
    if (const char* xdg = std::getenv("XDG_CACHE_HOME"); xdg != nullptr && xdg[0] == '/') return xdg;
    if (const char* home = std::getenv("HOME"); home != nullptr && home[0] != '\0')
        return std::string(home) + "/.cache";
    return "/tmp";
}

// The folder of the modhost program that runs, as the kernel has it (links
// resolved), or "".
fs::path programFolder() {
    std::error_code error;
    const fs::path self = fs::read_symlink("/proc/self/exe", error);
    return error ? fs::path() : self.parent_path();
}

// Whether this modhost runs from a build tree (its folder is the tree's bin
// folder, beside the tree's CMakeCache.txt): a copy elsewhere, which may be
// of another build, must not take a build tree's bridges for its own. Told
// from the program's own place, so that no path of the machine it was built
// on is compiled into it.
bool runsFromABuildTree(const fs::path& folder) {
    std::error_code error;
    return !folder.empty() && fs::is_regular_file(folder.parent_path() / "CMakeCache.txt", error);
}

// Whether the user's locale spells text in UTF-8 (LC_ALL, LC_CTYPE, LANG).
// Decided once, before any child is forked.
bool localeIsUtf8() {
    static const bool utf8 = [] {
        const locale_t locale = newlocale(LC_CTYPE_MASK, "", static_cast<locale_t>(nullptr));
        if (locale == static_cast<locale_t>(nullptr)) return false;
        const bool isUtf8 = std::strcmp(nl_langinfo_l(CODESET, locale), "UTF-8") == 0;
        freelocale(locale);
        return isUtf8;
    }();
    return utf8;
}

// What Wine needs in the bridge's environment (and in wineboot's): the
// prefix and its architecture, no messages, no display, no dialogs, and
// file names in UTF-8.
void setWineEnvironment(const std::string& prefix, LibraryFormat format) {
    // Wine turns a Windows file name into a Linux one in the charset of
    // LC_CTYPE; modhost's paths are UTF-8, which the C locale cannot spell
    // ("wäve.dll" would be no file). Only LC_CTYPE is changed: the rest of
    // the user's locale (LC_ALL passed on as LANG) stays as it was.
    if (!localeIsUtf8()) {
        if (const char* all = std::getenv("LC_ALL"); all != nullptr && all[0] != '\0') {
            setenv("LANG", all, 1);
            unsetenv("LC_ALL");
        }
        setenv("LC_CTYPE", "C.UTF-8", 1);
    }
    setenv("WINEPREFIX", prefix.c_str(), 1);
    setenv("WINEARCH", is32(format) ? "win32" : "win64", 1);
    setenv("WINEDEBUG", "-all", 1);
    // No Mono or Gecko installer when the prefix is made, no crash dialog,
    // no menu entries on the user's desktop.
    setenv("WINEDLLOVERRIDES", "mscoree,mshtml=;winedbg.exe,winemenubuilder.exe=d", 1);
    unsetenv("DISPLAY");
    unsetenv("WAYLAND_DISPLAY");
}

// Runs `argv` with the Wine environment, its output into `log`; its exit
// status, or -1 when it could not start.
int runWineTool(const std::vector<std::string>& argv, const std::string& prefix, LibraryFormat format,
                const std::string& log) {
    const pid_t child = fork();
    if (child < 0) return -1;
    if (child == 0) {
        setWineEnvironment(prefix, format);
        const int out = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        const int in = open("/dev/null", O_RDONLY);
        if (out >= 0) {
            dup2(out, STDOUT_FILENO);
            dup2(out, STDERR_FILENO);
        }
        if (in >= 0) dup2(in, STDIN_FILENO);
        std::vector<char*> args;
        for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
        args.push_back(nullptr);
        execv(args[0], args.data());
        _exit(127);
    }
    int status = 0;
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {}
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The prefix, made once: concurrent modhost runs wait for the one that
// makes it (an flock on a file beside it), and a prefix is ready only once
// its marker file exists, so one left half-made by a killed run is made
// again.
void ensurePrefix(const std::string& dll, const std::string& prefix, LibraryFormat format, const std::string& wine) {
    const std::string ready = prefix + "/.modhost-ready";
    if (access(ready.c_str(), F_OK) == 0) return;
    std::error_code error;
    fs::create_directories(fs::path(prefix).parent_path(), error);
    const std::string lockPath = prefix + ".lock";
    const int lock = open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (lock < 0)
        throw LibraryRefused(dll, "wine-prefix", "cannot make the Wine prefix " + prefix + ": " + std::strerror(errno),
                             "make the folder writable, or point XDG_CACHE_HOME elsewhere");
    if (flock(lock, LOCK_EX | LOCK_NB) != 0) {
        std::cerr << "modhost: waiting for another modhost to make the Wine prefix " << prefix << "\n";
        while (flock(lock, LOCK_EX) != 0 && errno == EINTR) {}
    }
    if (access(ready.c_str(), F_OK) != 0) {
        // Said before the wait, which a user would otherwise take for a hang.
        std::cerr << "modhost: making the Wine prefix for " << (is32(format) ? "32" : "64") << "-bit DLLs in " << prefix
                  << ", once (about 10 s and " << prefixSize(format) << "; modhost bridge --clean removes it)\n";
        fs::remove_all(prefix, error);
        const std::string log = prefix + ".log";
        const std::string wineboot = fs::path(wine).parent_path() / "wineboot";
        const std::string wineserver = fs::path(wine).parent_path() / "wineserver";
        const bool made =
            runWineTool({access(wineboot.c_str(), X_OK) == 0 ? wineboot : wine, "--init"}, prefix, format, log) == 0;
        // The prefix is complete once the server that wrote it has saved it.
        if (made && access(wineserver.c_str(), X_OK) == 0)
            runWineTool({wineserver, "--wait"}, prefix, format, log + ".server");
        if (!made || !fs::is_directory(prefix + "/drive_c", error)) {
            close(lock);
            throw LibraryRefused(dll, "wine-prefix", "Wine could not make its prefix " + prefix + " (see " + log + ")",
                                 "check that Wine runs at all: wine --version");
        }
        std::ofstream(ready) << "made by modhost\n";
    }
    close(lock);
}

// The kinds of exception a bridge reports, as the signal a Linux plug-in
// would have died of, so that every report reads the same for both.
int signalOf(uint32_t code) {
    switch (code) {
    case 0xc000001d:  // illegal instruction
    case 0xc0000096:  // privileged instruction
        return SIGILL;
    case 0xc0000094:  // integer division by zero
    case 0xc0000095:  // integer overflow
    case 0xc000008e:  // float division by zero
    case 0xc0000090:  // float invalid operation
    case 0xc0000091:  // float overflow
    case 0xc0000093:  // float underflow
    case 0xc00002b4:  // multiple float faults
    case 0xc00002b5:  // multiple float traps
        return SIGFPE;
    case 0x80000002:  // datatype misalignment
        return SIGBUS;
    case 0x80000003:  // breakpoint
    case 0x80000004:  // single step
        return SIGTRAP;
    case 0xc0000409:  // stack buffer overrun (fast fail)
        return SIGABRT;
    default: return SIGSEGV;  // access violation, stack overflow, in-page error, anything else
    }
}

std::string readWhole(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// The last line of Wine's own messages, for a bridge that could not start.
std::string lastLine(const std::string& text) {
    std::string line, last;
    std::istringstream lines(text);
    while (std::getline(lines, line))
        if (!line.empty()) last = line;
    return last;
}

}  // namespace

std::string windowsPathOf(const std::string& path) {
    std::error_code error;
    fs::path absolute = fs::absolute(path, error);
    if (error) absolute = path;
    std::string text = "Z:" + absolute.lexically_normal().string();
    for (char& c : text)
        if (c == '/') c = '\\';
    return text;
}

std::vector<std::string> bridgeFolders(LibraryFormat format) {
    std::vector<std::string> folders;
    if (const char* dir = std::getenv("MODHOST_BRIDGE_DIR"); dir != nullptr && dir[0] != '\0')
        folders.emplace_back(dir);
    const fs::path self = programFolder();
    if (!self.empty()) {
        folders.push_back(self.string());
        folders.push_back((self.parent_path() / "libexec" / "pinworks").string());
    }
    // The Windows presets build the bridges in the trees beside it
    // (build/linux64/bin/modhost and build/win32/bin/modhost-bridge32.exe).
    if (runsFromABuildTree(self))
        folders.push_back((self.parent_path().parent_path() / (is32(format) ? "win32" : "win64") / "bin").string());
    return folders;
}

std::string findBridgeProgram(LibraryFormat format) {
    for (const std::string& folder : bridgeFolders(format)) {
        const fs::path candidate = fs::path(folder) / programName(format);
        std::error_code error;
        if (fs::is_regular_file(candidate, error)) return candidate.lexically_normal().string();
    }
    return "";
}

std::string winePrefixFolder(LibraryFormat format) { return cacheFolder() + "/modhost/" + prefixName(format); }

void waitForWineServer(LibraryFormat format) {
    const std::string wine = onPath("wine");
    if (wine.empty()) return;
    const std::string wineserver = fs::path(wine).parent_path() / "wineserver";
    if (access(wineserver.c_str(), X_OK) == 0)
        runWineTool({wineserver, "--wait"}, winePrefixFolder(format), format, "/dev/null");
}

BridgeSetup prepareBridge(const std::string& dll, LibraryFormat format) {
    BridgeSetup bridge;
    bridge.dll = dll;
    bridge.dllPath = windowsPathOf(dll);
    localeIsUtf8();  // here, not in a forked child
    bridge.format = format;
    const std::string what = "a " + formatName(format);

    bridge.wine = onPath("wine");
    if (bridge.wine.empty())
        throw LibraryRefused(dll, "no-wine", what + ", which modhost runs under Wine; Wine is not installed",
                             std::string("install Wine: apt-get install wine wine64") +
                                 (is32(format) ? " wine32:i386 (after dpkg --add-architecture i386)" : ""));
    // Debian's wine launcher runs 32-bit programs with wine32's loader; a
    // 64-bit-only installation cannot start a 32-bit bridge.
    if (is32(format) && access("/usr/lib/wine/wine64", X_OK) == 0 && access("/usr/lib/wine/wine", X_OK) != 0)
        throw LibraryRefused(
            dll, "no-wine", what + ", which needs 32-bit Wine; only 64-bit Wine is installed",
            "install it: dpkg --add-architecture i386 && apt-get update && apt-get install wine32:i386");

    bridge.program = findBridgeProgram(format);
    if (bridge.program.empty()) {
        std::string looked;
        for (const std::string& folder : bridgeFolders(format)) looked += (looked.empty() ? "" : ", ") + folder;
        throw LibraryRefused(dll, "no-bridge",
                             what + ", which modhost runs in its bridge program " + programName(format) +
                                 "; that program is in none of " + looked,
                             std::string("build it (cmake --preset ") + (is32(format) ? "win32" : "win64") +
                                 " && cmake --build --preset " + (is32(format) ? "win32" : "win64") +
                                 "), install it, or set MODHOST_BRIDGE_DIR to the folder that holds it");
    }

    bridge.prefix = winePrefixFolder(format);
    ensurePrefix(dll, bridge.prefix, format, bridge.wine);
    return bridge;
}

ChildEnd runInBridge(const BridgeSetup& bridge, const std::string& job, const nlohmann::json& arguments,
                     const ChildLimits& limits, const ChildOutput& output) {
    ChildEnd end;
    // The job's own folder: its arguments in, the bridge's word on how it
    // ended out (written only when it cannot end normally).
    std::string folder = (fs::temp_directory_path() / "modhost-bridge-XXXXXX").string();
    if (mkdtemp(folder.data()) == nullptr) {
        end.problem = std::string("could not make a folder for the bridge: ") + std::strerror(errno);
        return end;
    }
    const std::string endPath = folder + "/" + kBridgeEndFile;
    const std::string logPath = folder + "/wine.log";
    {
        nlohmann::json request = {
            {"dll", bridge.dllPath}, {"path", bridge.dll}, {"callTimeout", limits.perCall}, {"arguments", arguments}};
        std::ofstream(folder + "/" + kBridgeJobFile, std::ios::binary)
            << request.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    }
    const std::string windowsFolder = windowsPathOf(folder);

    ChildLimits here = limits;
    here.perCall = 0.0;  // the bridge times its own calls
    end = runStreamingInChild(
        [&](int fd) {
            setWineEnvironment(bridge.prefix, bridge.format);
            dup2(fd, STDOUT_FILENO);
            close(fd);
            const int log = open(logPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
            if (log >= 0) dup2(log, STDERR_FILENO);
            const int in = open("/dev/null", O_RDONLY);
            if (in >= 0) dup2(in, STDIN_FILENO);
            const char* argv[] = {bridge.wine.c_str(), bridge.program.c_str(), job.c_str(), windowsFolder.c_str(),
                                  nullptr};
            execv(argv[0], const_cast<char* const*>(argv));
            _exit(127);
        },
        here, output);

    if (end.how == ChildEnd::How::Exited) {
        const auto said = nlohmann::json::parse(readWhole(endPath), nullptr, false);
        if (said.is_object()) {
            const std::string event = said.value("event", "");
            end.call = said.value("call", "");
            if (event == kBridgeEventException) {
                end.how = ChildEnd::How::Signalled;
                end.signal = signalOf(said.value("code", 0u));
                end.exception = said.value("text", "a Windows exception");
            } else if (event == kBridgeEventCallTimeout) {
                end.how = ChildEnd::How::CallTimedOut;
            }
        } else if (end.exitStatus == kBridgeCannotStart || end.exitStatus == 127) {
            const std::string log = lastLine(readWhole(logPath));
            end.how = ChildEnd::How::NotStarted;
            end.problem = "the bridge " + bridge.program + " did not start under " + bridge.wine +
                          (log.empty() ? std::string() : ": " + log);
        }
    }
    std::error_code error;
    fs::remove_all(folder, error);
    return end;
}
