// The records of a PE file (a Windows DLL) that the export reader reads, in
// their on-disk layout, so that any host reads a DLL's exports whatever it
// runs on: the Linux modhost checks a DLL before it hands it to its
// Windows bridge. Only the fields the reader uses are named; the rest is
// padding of the same size. Layouts as the PE format fixes them, checked
// below.
#pragma once

#include <cstddef>
#include <cstdint>

namespace pe {

inline constexpr uint16_t kDosSignature = 0x5a4d;     // "MZ"
inline constexpr uint32_t kNtSignature = 0x00004550;  // "PE\0\0"
inline constexpr uint16_t kFileDll = 0x2000;
inline constexpr uint16_t kOptional32Magic = 0x10b;
inline constexpr uint16_t kOptional64Magic = 0x20b;
inline constexpr uint32_t kDirectoryExport = 0;
inline constexpr uint32_t kSectionCode = 0x00000020;
inline constexpr uint32_t kSectionExecute = 0x20000000;

struct DosHeader {
    uint16_t e_magic;
    uint8_t unused[58];
    uint32_t e_lfanew;
};

struct FileHeader {
    uint16_t Machine;
    uint16_t NumberOfSections;
    uint32_t TimeDateStamp;
    uint32_t PointerToSymbolTable;
    uint32_t NumberOfSymbols;
    uint16_t SizeOfOptionalHeader;
    uint16_t Characteristics;
};

struct DirectoryEntry {
    uint32_t VirtualAddress;
    uint32_t Size;
};

struct OptionalHeader32 {
    uint8_t unused[92];
    uint32_t NumberOfRvaAndSizes;
    DirectoryEntry DataDirectory[16];
};

struct OptionalHeader64 {
    uint8_t unused[108];
    uint32_t NumberOfRvaAndSizes;
    DirectoryEntry DataDirectory[16];
};

struct SectionHeader {
    char Name[8];
    uint32_t VirtualSize;
    uint32_t VirtualAddress;
    uint32_t SizeOfRawData;
    uint32_t PointerToRawData;
    uint32_t PointerToRelocations;
    uint32_t PointerToLinenumbers;
    uint16_t NumberOfRelocations;
    uint16_t NumberOfLinenumbers;
    uint32_t Characteristics;
};

struct ExportDirectory {
    uint32_t Characteristics;
    uint32_t TimeDateStamp;
    uint16_t MajorVersion;
    uint16_t MinorVersion;
    uint32_t Name;
    uint32_t Base;
    uint32_t NumberOfFunctions;
    uint32_t NumberOfNames;
    uint32_t AddressOfFunctions;
    uint32_t AddressOfNames;
    uint32_t AddressOfNameOrdinals;
};

static_assert(sizeof(DosHeader) == 64 && offsetof(DosHeader, e_lfanew) == 60);
static_assert(sizeof(FileHeader) == 20 && offsetof(FileHeader, Characteristics) == 18);
static_assert(sizeof(OptionalHeader32) == 224 && offsetof(OptionalHeader32, DataDirectory) == 96);
static_assert(sizeof(OptionalHeader64) == 240 && offsetof(OptionalHeader64, DataDirectory) == 112);
static_assert(sizeof(SectionHeader) == 40 && offsetof(SectionHeader, Characteristics) == 36);
static_assert(sizeof(ExportDirectory) == 40 && offsetof(ExportDirectory, AddressOfNameOrdinals) == 36);

}  // namespace pe
