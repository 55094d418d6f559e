#include "sandbox/library_file_check.h"

#include <elf.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <system_error>
#include <vector>

#include "library_exports.h"

namespace {

namespace fs = std::filesystem;

constexpr bool kThis64Bit = sizeof(void*) == 8;

std::string elfMachineName(uint16_t machine) {
    switch (machine) {
    case EM_386: return "i386";
    case EM_X86_64: return "x86_64";
    case EM_ARM: return "ARM";
    case EM_AARCH64: return "AArch64";
    case EM_RISCV: return "RISC-V";
    case EM_PPC64: return "PowerPC 64";
    default: return "machine " + std::to_string(machine);
    }
}

std::string peMachineName(uint16_t machine) {
    switch (machine) {
    case 0x14c: return "i386";
    case 0x8664: return "x86_64";
    case 0xaa64: return "ARM64";
    case 0x1c4: return "ARM";
    default: return "machine " + std::to_string(machine);
    }
}

uint16_t read16(const std::vector<unsigned char>& bytes, std::size_t at, bool little) {
    if (at + 2 > bytes.size()) return 0;
    return little ? static_cast<uint16_t>(bytes[at] | bytes[at + 1] << 8)
                  : static_cast<uint16_t>(bytes[at] << 8 | bytes[at + 1]);
}

uint32_t read32(const std::vector<unsigned char>& bytes, std::size_t at) {
    if (at + 4 > bytes.size()) return 0;
    return static_cast<uint32_t>(bytes[at]) | static_cast<uint32_t>(bytes[at + 1]) << 8 |
           static_cast<uint32_t>(bytes[at + 2]) << 16 | static_cast<uint32_t>(bytes[at + 3]) << 24;
}

// Where the build of the other word size is, next to this program when
// the build folders stand side by side (build/linux64, build/linux32).
std::string otherBuild(bool want64) {
    const char* preset = want64 ? "linux64" : "linux32";
    const std::string fallback = std::string("build/") + preset + "/bin/modhost";
    std::error_code error;
    const fs::path self = fs::read_symlink("/proc/self/exe", error);
    if (error) return fallback;
    const fs::path sibling = self.parent_path().parent_path().parent_path() / preset / "bin" / "modhost";
    return fs::exists(sibling, error) ? sibling.string() : fallback;
}

bool looksLikeText(const std::vector<unsigned char>& bytes) {
    for (const unsigned char c : bytes)
        if (c == 0 || (c < 0x20 && c != '\n' && c != '\r' && c != '\t' && c != '\f')) return false;
    return true;
}

void checkElf(const std::string& path, const std::vector<unsigned char>& head) {
    if (head.size() < 20) throw LibraryRefused(path, "not-a-library", "a truncated ELF file, not a shared library");
    const bool is64 = head[EI_CLASS] == ELFCLASS64;
    const bool little = head[EI_DATA] == ELFDATA2LSB;
    const uint16_t type = read16(head, 16, little);
    const uint16_t machine = read16(head, 18, little);
    const std::string what = std::string(is64 ? "64-bit" : "32-bit") + " ELF file for " + elfMachineName(machine);
    const uint16_t ownMachine = kThis64Bit ? EM_X86_64 : EM_386;
    if (machine != ownMachine) {
        const bool otherX86 = (machine == EM_386 || machine == EM_X86_64);
        if (otherX86)
            throw LibraryRefused(path, "other-word-size",
                                 "a " + what + "; this modhost is " + (kThis64Bit ? "64" : "32") + "-bit (" +
                                     elfMachineName(ownMachine) + ") and cannot load it",
                                 std::string("load it with the ") + (kThis64Bit ? "32" : "64") +
                                     "-bit build of modhost: " + otherBuild(!kThis64Bit));
        throw LibraryRefused(path, "other-machine",
                             "a " + what + "; this modhost runs " + elfMachineName(ownMachine) + " code only");
    }
    if (type != ET_DYN)
        throw LibraryRefused(path, "not-shared",
                             "a " + what + " but not a shared library (" +
                                 (type == ET_EXEC  ? "a program"
                                  : type == ET_REL ? "an object file"
                                                   : "ELF type " + std::to_string(type)) +
                                 ")");
}

LibraryFormat checkPe(const std::string& path, const std::vector<unsigned char>& head) {
    const uint32_t peAt = read32(head, 0x3c);
    if (peAt + 24 > head.size() || std::memcmp(head.data() + peAt, "PE\0\0", 4) != 0)
        throw LibraryRefused(path, "not-a-library", "an MZ file without a PE header (a DOS program?), not a library");
    const uint16_t machine = read16(head, peAt + 4, true);
    const uint16_t characteristics = read16(head, peAt + 22, true);
    constexpr uint16_t kImageFileDll = 0x2000;
    const std::string what = "a Windows PE file for " + peMachineName(machine);
    if (machine != 0x14c && machine != 0x8664)
        throw LibraryRefused(path, "other-machine", what + "; modhost runs Windows DLLs for i386 and x86_64 only");
    if ((characteristics & kImageFileDll) == 0)
        throw LibraryRefused(path, "not-shared", what + " but not a DLL (a program)");
    return machine == 0x14c ? LibraryFormat::WindowsI686 : LibraryFormat::WindowsX86_64;
}

}  // namespace

LibraryFormat libraryFormat(const std::string& path) {
    std::error_code error;
    const fs::file_status status = fs::status(path, error);
    if (!fs::exists(status)) {
        if (fs::is_symlink(fs::symlink_status(path, error)))
            throw LibraryRefused(path, "missing", "a symbolic link to a file that does not exist");
        throw LibraryRefused(path, "missing", "no such file");
    }
    if (fs::is_directory(status)) throw LibraryRefused(path, "directory", "a directory, not a library file");
    if (!fs::is_regular_file(status))
        throw LibraryRefused(path, "not-a-library", "not a regular file (a device, pipe or socket)");

    std::ifstream file(path, std::ios::binary);
    if (!file) throw LibraryRefused(path, "unreadable", std::string("cannot be read: ") + std::strerror(errno));
    std::vector<unsigned char> head(4096);
    file.read(reinterpret_cast<char*>(head.data()), static_cast<std::streamsize>(head.size()));
    head.resize(static_cast<std::size_t>(file.gcount()));
    if (head.empty()) throw LibraryRefused(path, "empty", "an empty file (0 bytes), not a library");

    LibraryFormat format = LibraryFormat::Elf;
    if (head.size() >= 4 && std::memcmp(head.data(), ELFMAG, SELFMAG) == 0) {
        checkElf(path, head);
    } else if (head.size() >= 2 && head[0] == 'M' && head[1] == 'Z') {
        format = checkPe(path, head);
    } else if (looksLikeText(head)) {
        throw LibraryRefused(path, "text", "a text file, not a shared library");
    } else {
        throw LibraryRefused(path, "not-a-library", "not a shared library: neither an ELF nor a PE file");
    }

    // The exports, read from the file: a library that offers neither
    // generation's entry is no plug-in, and loading it would only run its
    // start-up code for nothing.
    std::vector<std::string> exports;
    try {
        exports = listExportedFunctions(path);
    } catch (const LoadError& e) {
        const std::string prefix = path + ": ";
        const std::string what = e.what();
        throw LibraryRefused(path, "not-a-library", what.rfind(prefix, 0) == 0 ? what.substr(prefix.size()) : what);
    }
    const auto has = [&](const char* name) {
        for (const std::string& e : exports)
            if (e == name) return true;
        return false;
    };
    if (!(has("getModuleProperties") && has("makeModule")) && !has("main"))
        throw LibraryRefused(path, "not-a-plugin",
                             "not a plug-in: exports neither getModuleProperties/makeModule nor main");
    return format;
}

void checkLibraryFile(const std::string& path) {
    const LibraryFormat format = libraryFormat(path);
    if (format != LibraryFormat::Elf)
        throw LibraryRefused(path, "windows-dll", "a " + formatName(format),
                             "this command loads Linux ELF libraries only; load the Linux build of the plug-in (.so)");
}

std::string formatName(LibraryFormat format) {
    switch (format) {
    case LibraryFormat::Elf: return "ELF library";
    case LibraryFormat::WindowsI686: return "32-bit Windows DLL (i386)";
    case LibraryFormat::WindowsX86_64: return "64-bit Windows DLL (x86_64)";
    }
    return "library";
}

nlohmann::json loadFailureJson(const std::string& path, const std::string& cause, const std::string& message,
                               const std::string& hint) {
    nlohmann::json error = {{"cause", cause}, {"message", message}};
    error["hint"] = hint.empty() ? nlohmann::json(nullptr) : nlohmann::json(hint);
    return {{"file", path}, {"loadable", false}, {"error", error}};
}

std::string reasonOf(const std::string& path, const std::string& message) {
    const std::string prefix = path + ": ";
    return message.rfind(prefix, 0) == 0 ? message.substr(prefix.size()) : message;
}
