// PE export tables (Windows DLLs), read from the file without loading it,
// on any platform, with the records of pe_records.h.
//
// What counts as an exported function: a named export whose address lies in
// an executable section of the file. Forwarded exports (whose address points
// into the export directory, at the name of a function in another DLL) and
// exports of data are left out, as the ELF reader leaves out undefined and
// object symbols. Every read is checked against the file's size: a damaged
// or truncated file gives a LoadError, never a read outside the buffer.
#include "export_table_readers.h"
#include "load_error.h"
#include "utf8_path.h"

#include "pe_records.h"

#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>

namespace {

class PeImage {
public:
    PeImage(const std::string& path, std::vector<unsigned char> bytes) : path_(path), bytes_(std::move(bytes)) {}

    // A copy of the record at `offset` in the file (memcpy: the file gives no
    // alignment guarantee).
    template <typename T>
    T read(uint64_t offset, const char* what) const {
        if (offset > bytes_.size() || bytes_.size() - offset < sizeof(T)) fail(std::string("truncated ") + what);
        T value;
        std::memcpy(&value, bytes_.data() + offset, sizeof value);
        return value;
    }

    // The zero-terminated text at `offset`, which must end inside the file.
    std::string text(uint64_t offset, const char* what) const {
        if (offset >= bytes_.size()) fail(std::string("truncated ") + what);
        const auto* begin = bytes_.data() + offset;
        const auto* end = static_cast<const unsigned char*>(std::memchr(begin, 0, bytes_.size() - offset));
        if (end == nullptr) fail(std::string("unterminated ") + what);
        return std::string(begin, end);
    }

    [[noreturn]] void fail(const std::string& problem) const { throw LoadError(path_, problem); }

private:
    std::string path_;
    std::vector<unsigned char> bytes_;
};

struct Sections {
    std::vector<pe::SectionHeader> headers;

    // The section that holds relative virtual address `rva` in the file, or
    // null. Bytes past a section's raw data exist only in memory.
    const pe::SectionHeader* find(uint64_t rva) const {
        for (const pe::SectionHeader& section : headers) {
            const uint64_t start = section.VirtualAddress;
            if (rva >= start && rva - start < section.SizeOfRawData) return &section;
        }
        return nullptr;
    }
};

// File offset of relative virtual address `rva`.
uint64_t fileOffset(const PeImage& image, const Sections& sections, uint64_t rva, const char* what) {
    const pe::SectionHeader* section = sections.find(rva);
    if (section == nullptr) image.fail(std::string(what) + " lies outside the file's sections");
    return rva - section->VirtualAddress + section->PointerToRawData;
}

bool isExecutable(const pe::SectionHeader* section) {
    return section != nullptr && (section->Characteristics & (pe::kSectionExecute | pe::kSectionCode)) != 0;
}

}  // namespace

std::vector<std::string> readPeExports(const std::string& path) {
    std::ifstream file(pathFromUtf8(path), std::ios::binary);
    if (!file) throw LoadError(path, "cannot be opened for reading");
    std::vector<unsigned char> bytes{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
    if (file.bad()) throw LoadError(path, "cannot be read");
    const PeImage image(path, std::move(bytes));

    const auto dos = image.read<pe::DosHeader>(0, "DOS header");
    if (dos.e_magic != pe::kDosSignature) image.fail("not a PE file: no DOS header");
    const uint64_t ntOffset = static_cast<uint32_t>(dos.e_lfanew);
    if (image.read<uint32_t>(ntOffset, "PE signature") != pe::kNtSignature)
        image.fail("not a PE file: no PE signature");

    const uint64_t fileHeaderOffset = ntOffset + sizeof(uint32_t);
    const auto fileHeader = image.read<pe::FileHeader>(fileHeaderOffset, "PE file header");
    if ((fileHeader.Characteristics & pe::kFileDll) == 0) image.fail("not a shared library: the PE file is not a DLL");

    // The optional header comes in a 32-bit and a 64-bit form; either host
    // reads either file.
    const uint64_t optionalOffset = fileHeaderOffset + sizeof(pe::FileHeader);
    const auto optionalMagic = image.read<uint16_t>(optionalOffset, "PE optional header");
    pe::DirectoryEntry exportDirectory{};
    uint32_t directoryCount = 0;
    if (optionalMagic == pe::kOptional32Magic) {
        if (fileHeader.SizeOfOptionalHeader < sizeof(pe::OptionalHeader32)) image.fail("truncated PE optional header");
        const auto optional = image.read<pe::OptionalHeader32>(optionalOffset, "PE optional header");
        directoryCount = optional.NumberOfRvaAndSizes;
        exportDirectory = optional.DataDirectory[pe::kDirectoryExport];
    } else if (optionalMagic == pe::kOptional64Magic) {
        if (fileHeader.SizeOfOptionalHeader < sizeof(pe::OptionalHeader64)) image.fail("truncated PE optional header");
        const auto optional = image.read<pe::OptionalHeader64>(optionalOffset, "PE optional header");
        directoryCount = optional.NumberOfRvaAndSizes;
        exportDirectory = optional.DataDirectory[pe::kDirectoryExport];
    } else {
        image.fail("not a PE file: unknown optional header");
    }

    Sections sections;
    const uint64_t sectionOffset = optionalOffset + fileHeader.SizeOfOptionalHeader;
    for (uint16_t i = 0; i < fileHeader.NumberOfSections; ++i)
        sections.headers.push_back(
            image.read<pe::SectionHeader>(sectionOffset + uint64_t{i} * sizeof(pe::SectionHeader), "section table"));

    std::vector<std::string> names;
    if (directoryCount <= pe::kDirectoryExport || exportDirectory.VirtualAddress == 0 || exportDirectory.Size == 0)
        return names;  // exports nothing

    const auto directory = image.read<pe::ExportDirectory>(
        fileOffset(image, sections, exportDirectory.VirtualAddress, "export directory"), "export directory");
    const uint64_t directoryStart = exportDirectory.VirtualAddress;
    const uint64_t directoryEnd = directoryStart + exportDirectory.Size;
    for (uint32_t i = 0; i < directory.NumberOfNames; ++i) {
        const auto nameRva = image.read<uint32_t>(
            fileOffset(image, sections, uint64_t{directory.AddressOfNames} + uint64_t{i} * 4, "export name table"),
            "export name table");
        const auto functionIndex = image.read<uint16_t>(
            fileOffset(image, sections, uint64_t{directory.AddressOfNameOrdinals} + uint64_t{i} * 2,
                       "export ordinal table"),
            "export ordinal table");
        if (functionIndex >= directory.NumberOfFunctions) image.fail("export ordinal outside the address table");
        const auto functionRva = image.read<uint32_t>(
            fileOffset(image, sections, uint64_t{directory.AddressOfFunctions} + uint64_t{functionIndex} * 4,
                       "export address table"),
            "export address table");

        const bool forwarded = functionRva >= directoryStart && functionRva < directoryEnd;
        if (forwarded || !isExecutable(sections.find(functionRva))) continue;
        std::string name = image.text(fileOffset(image, sections, nameRva, "export name"), "export name");
        if (!name.empty()) names.push_back(std::move(name));
    }
    return names;
}
