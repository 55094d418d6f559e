#include "modhost/bench/instruction_set_hook.h"

#include <fcntl.h>
#include <gelf.h>
#include <libelf.h>
#include <link.h>
#include <unistd.h>

#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <optional>

#include "elf_file.h"
#include "engine/exit_code.h"

namespace {

constexpr const char* kHook = "pinworksForceInstructionSet";

// The hook's value in the static symbol table, if the file has it.
std::optional<GElf_Addr> hookValue(const std::string& path) {
    if (elf_version(EV_CURRENT) == EV_NONE) return std::nullopt;
    ElfFile file;
    file.descriptor = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (file.descriptor < 0) return std::nullopt;
    file.elf = elf_begin(file.descriptor, ELF_C_READ, nullptr);
    if (file.elf == nullptr || elf_kind(file.elf) != ELF_K_ELF) return std::nullopt;
    Elf_Scn* section = nullptr;
    while ((section = elf_nextscn(file.elf, section)) != nullptr) {
        GElf_Shdr header;
        if (gelf_getshdr(section, &header) == nullptr || header.sh_type != SHT_SYMTAB || header.sh_entsize == 0)
            continue;
        Elf_Data* data = elf_getdata(section, nullptr);
        if (data == nullptr) continue;
        const std::size_t count = header.sh_size / header.sh_entsize;
        for (std::size_t i = 0; i < count; ++i) {
            GElf_Sym symbol;
            if (gelf_getsym(data, static_cast<int>(i), &symbol) == nullptr) continue;
            if (GELF_ST_TYPE(symbol.st_info) != STT_FUNC || symbol.st_shndx == SHN_UNDEF) continue;
            const char* name = elf_strptr(file.elf, header.sh_link, symbol.st_name);
            if (name != nullptr && std::strcmp(name, kHook) == 0) return symbol.st_value;
        }
    }
    return std::nullopt;
}

struct LoadSearch {
    std::string wanted;  // the real path of the library
    std::optional<uintptr_t> base;
};

// The address the dynamic loader added to the library's own addresses.
std::optional<uintptr_t> loadBase(const std::string& path) {
    char* real = ::realpath(path.c_str(), nullptr);
    if (real == nullptr) return std::nullopt;
    LoadSearch search{real, std::nullopt};
    std::free(real);
    dl_iterate_phdr(
        [](dl_phdr_info* info, std::size_t, void* data) {
            auto* s = static_cast<LoadSearch*>(data);
            if (info->dlpi_name == nullptr || *info->dlpi_name == '\0') return 0;
            char* loaded = ::realpath(info->dlpi_name, nullptr);
            const bool same = loaded != nullptr && s->wanted == loaded;
            std::free(loaded);
            if (!same) return 0;
            s->base = static_cast<uintptr_t>(info->dlpi_addr);
            return 1;
        },
        &search);
    return search.base;
}

}  // namespace

const char* benchInstructionSetName(BenchInstructionSet set) {
    return set == BenchInstructionSet::Avx2 ? "avx2" : "sse2";
}

void forceInstructionSet(const std::string& path, BenchInstructionSet set) {
    const std::optional<GElf_Addr> value = hookValue(path);
    if (!value)
        throw CommandError(ExitCode::Usage,
                           "--isa: " + path + " keeps no instruction-set hook (" + kHook +
                               " in its static symbol table): it is not one of our plug-ins, or it was stripped; "
                               "measure an unstripped build, or leave --isa out for the detected set");
    const std::optional<uintptr_t> base = loadBase(path);
    if (!base) throw CommandError(ExitCode::Internal, "internal error: " + path + " is not loaded in this process");
    const uintptr_t address = *base + static_cast<uintptr_t>(*value);
    int (*hook)(int) = nullptr;
    static_assert(sizeof hook == sizeof address);
    std::memcpy(&hook, &address, sizeof hook);
    const int wanted = static_cast<int>(set);
    const int taken = hook(wanted);
    if (taken == wanted) return;
    if (taken < 0)
        throw CommandError(ExitCode::Usage, std::string("--isa ") + benchInstructionSetName(set) +
                                                ": this processor cannot run it (the plug-in's cpuid check refused "
                                                "it); sse2 is what every supported processor runs");
    throw CommandError(ExitCode::Internal, std::string("internal error: the plug-in took another instruction set "
                                                       "than --isa ") +
                                               benchInstructionSetName(set));
}
