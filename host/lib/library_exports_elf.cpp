// ELF dynamic symbol tables, read with libelf without loading the file.
#include "export_table_readers.h"
#include "load_error.h"

#if defined(PINHOST_NO_ELF)

std::vector<std::string> readElfExports(const std::string& path) {
    throw LoadError(path, "reading ELF files is not part of this build");
}

#else

#include <fcntl.h>
#include <gelf.h>
#include <libelf.h>
#include <unistd.h>

#include "elf_file.h"

namespace {

std::string elfProblem(const char* what) {
    const char* reason = elf_errmsg(-1);
    return std::string(what) + (reason != nullptr ? std::string(": ") + reason : std::string());
}

bool isExportedFunction(const GElf_Sym& symbol) {
    const int type = GELF_ST_TYPE(symbol.st_info);
    const int binding = GELF_ST_BIND(symbol.st_info);
    const int visibility = GELF_ST_VISIBILITY(symbol.st_other);
    return symbol.st_shndx != SHN_UNDEF && (type == STT_FUNC || type == STT_GNU_IFUNC) &&
           (binding == STB_GLOBAL || binding == STB_WEAK || binding == STB_GNU_UNIQUE) &&
           (visibility == STV_DEFAULT || visibility == STV_PROTECTED);
}

}  // namespace

std::vector<std::string> readElfExports(const std::string& path) {
    if (elf_version(EV_CURRENT) == EV_NONE) throw LoadError(path, elfProblem("libelf cannot be initialised"));

    ElfFile file;
    file.descriptor = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (file.descriptor < 0) throw LoadError(path, "cannot be opened for reading");
    file.elf = elf_begin(file.descriptor, ELF_C_READ, nullptr);
    if (file.elf == nullptr || elf_kind(file.elf) != ELF_K_ELF) throw LoadError(path, elfProblem("not an ELF file"));

    GElf_Ehdr header;
    if (gelf_getehdr(file.elf, &header) == nullptr) throw LoadError(path, elfProblem("unreadable ELF header"));
    if (header.e_type != ET_DYN) throw LoadError(path, "not a shared library: the ELF file is of another type");

    std::vector<std::string> names;
    Elf_Scn* section = nullptr;
    while ((section = elf_nextscn(file.elf, section)) != nullptr) {
        GElf_Shdr sectionHeader;
        if (gelf_getshdr(section, &sectionHeader) == nullptr || sectionHeader.sh_type != SHT_DYNSYM) continue;
        Elf_Data* data = elf_getdata(section, nullptr);
        if (data == nullptr || sectionHeader.sh_entsize == 0) continue;
        const std::size_t count = sectionHeader.sh_size / sectionHeader.sh_entsize;
        for (std::size_t i = 0; i < count; ++i) {
            GElf_Sym symbol;
            if (gelf_getsym(data, static_cast<int>(i), &symbol) == nullptr || !isExportedFunction(symbol)) continue;
            const char* name = elf_strptr(file.elf, sectionHeader.sh_link, symbol.st_name);
            if (name != nullptr && *name != '\0') names.emplace_back(name);
        }
    }
    return names;
}

#endif
