// ElfFile: a file opened for libelf, closed (the Elf handle, then the
// descriptor) on every way out.
#pragma once

#include <libelf.h>
#include <unistd.h>

struct ElfFile {
    int descriptor = -1;
    Elf* elf = nullptr;

    ElfFile() = default;
    ElfFile(const ElfFile&) = delete;
    ElfFile& operator=(const ElfFile&) = delete;
    ~ElfFile() {
        if (elf != nullptr) elf_end(elf);
        if (descriptor >= 0) ::close(descriptor);
    }
};
