#include "plugin_imports.h"

#include <fcntl.h>
#include <gelf.h>
#include <gtest/gtest.h>
#include <libelf.h>
#include <unistd.h>

std::vector<std::string> importedSymbols(const std::string& path) {
    std::vector<std::string> names;
    if (elf_version(EV_CURRENT) == EV_NONE) {
        ADD_FAILURE() << "libelf cannot be initialised";
        return names;
    }
    const int descriptor = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (descriptor < 0) {
        ADD_FAILURE() << path << ": cannot be opened";
        return names;
    }
    Elf* elf = elf_begin(descriptor, ELF_C_READ, nullptr);
    Elf_Scn* section = nullptr;
    while (elf != nullptr && (section = elf_nextscn(elf, section)) != nullptr) {
        GElf_Shdr header;
        if (gelf_getshdr(section, &header) == nullptr || header.sh_type != SHT_DYNSYM || header.sh_entsize == 0)
            continue;
        Elf_Data* data = elf_getdata(section, nullptr);
        const std::size_t count = data != nullptr ? header.sh_size / header.sh_entsize : 0;
        for (std::size_t i = 1; i < count; ++i) {  // entry 0 is the null symbol
            GElf_Sym symbol;
            if (gelf_getsym(data, static_cast<int>(i), &symbol) == nullptr || symbol.st_shndx != SHN_UNDEF) continue;
            const char* name = elf_strptr(elf, header.sh_link, symbol.st_name);
            if (name != nullptr && *name != '\0') names.emplace_back(name);
        }
    }
    if (elf == nullptr)
        ADD_FAILURE() << path << ": not an ELF file";
    else
        elf_end(elf);
    ::close(descriptor);
    return names;
}
