// listExportedFunctions on PE files: exactly the interface's names for the
// real plug-ins, and a LoadError naming the file (never a read outside the
// file) for every damaged header and export table.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "library_exports.h"
#include "load_error.h"
#include "scratch_file.h"

namespace {

std::vector<unsigned char> readFile(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

template <typename T>
T peek(const std::vector<unsigned char>& bytes, std::size_t offset) {
    T value{};
    if (offset + sizeof value <= bytes.size()) std::memcpy(&value, bytes.data() + offset, sizeof value);
    return value;
}

template <typename T>
void poke(std::vector<unsigned char>& bytes, std::size_t offset, T value) {
    ASSERT_LE(offset + sizeof value, bytes.size());
    std::memcpy(bytes.data() + offset, &value, sizeof value);
}

// Where the fields that the damaged copies change lie in an intact DLL of
// this build's architecture.
struct Layout {
    std::size_t nt = 0;                   // "PE\0\0"
    std::size_t fileHeader = 0;           // IMAGE_FILE_HEADER
    std::size_t optionalHeader = 0;       // IMAGE_OPTIONAL_HEADER32/64
    std::size_t exportDataDirectory = 0;  // DataDirectory[IMAGE_DIRECTORY_ENTRY_EXPORT]
    std::size_t exportDirectory = 0;      // IMAGE_EXPORT_DIRECTORY
    std::size_t nameTable = 0;            // first name pointer
    std::size_t ordinalTable = 0;         // first name ordinal
    std::size_t firstName = 0;            // text of the first name
};

Layout layoutOf(const std::vector<unsigned char>& bytes) {
    Layout at;
    at.nt = static_cast<uint32_t>(peek<IMAGE_DOS_HEADER>(bytes, 0).e_lfanew);
    at.fileHeader = at.nt + sizeof(DWORD);
    const auto fileHeader = peek<IMAGE_FILE_HEADER>(bytes, at.fileHeader);
    at.optionalHeader = at.fileHeader + sizeof(IMAGE_FILE_HEADER);
#if defined(_WIN64)
    using OptionalHeader = IMAGE_OPTIONAL_HEADER64;
#else
    using OptionalHeader = IMAGE_OPTIONAL_HEADER32;
#endif
    at.exportDataDirectory = at.optionalHeader + offsetof(OptionalHeader, DataDirectory);
    const auto exportRva = peek<IMAGE_DATA_DIRECTORY>(bytes, at.exportDataDirectory).VirtualAddress;
    const std::size_t sections = at.optionalHeader + fileHeader.SizeOfOptionalHeader;
    const auto offsetOf = [&](uint32_t rva) -> std::size_t {
        for (WORD i = 0; i < fileHeader.NumberOfSections; ++i) {
            const auto section = peek<IMAGE_SECTION_HEADER>(bytes, sections + i * sizeof(IMAGE_SECTION_HEADER));
            if (rva >= section.VirtualAddress && rva - section.VirtualAddress < section.SizeOfRawData)
                return rva - section.VirtualAddress + section.PointerToRawData;
        }
        return 0;
    };
    at.exportDirectory = offsetOf(exportRva);
    const auto directory = peek<IMAGE_EXPORT_DIRECTORY>(bytes, at.exportDirectory);
    at.nameTable = offsetOf(directory.AddressOfNames);
    at.ordinalTable = offsetOf(directory.AddressOfNameOrdinals);
    at.firstName = offsetOf(peek<DWORD>(bytes, at.nameTable));
    return at;
}

TEST(PeExports, ThePlugInsExportExactlyTheInterface) {
    EXPECT_EQ(listExportedFunctions(BEATDELAY_PATH), std::vector<std::string>{"main"});
#if defined(WAVEBANK_PATH)
    EXPECT_EQ(listExportedFunctions(WAVEBANK_PATH), (std::vector<std::string>{"getModuleProperties", "makeModule"}));
#endif
}

TEST(PeExports, AProgramIsNotASharedLibrary) {
    char self[MAX_PATH] = {};
    ASSERT_NE(GetModuleFileNameA(nullptr, self, MAX_PATH), 0u);
    try {
        listExportedFunctions(self);
        FAIL() << "no LoadError";
    } catch (const LoadError& error) {
        EXPECT_NE(std::string(error.what()).find("not a shared library: the PE file is not a DLL"), std::string::npos)
            << error.what();
    }
}

TEST(PeExports, ADllWithoutExportTableExportsNothing) {
    std::vector<unsigned char> bytes = readFile(BEATDELAY_PATH);
    const Layout at = layoutOf(bytes);
    poke(bytes, at.exportDataDirectory, IMAGE_DATA_DIRECTORY{0, 0});
    const ScratchFile file("no_export_table.dll");
    file.write(bytes);
    EXPECT_EQ(listExportedFunctions(file.name()), std::vector<std::string>{});
}

TEST(PeExports, EveryDamagedTableGivesALoadErrorNamingTheFile) {
    const std::vector<unsigned char> intact = readFile(BEATDELAY_PATH);
    ASSERT_GT(intact.size(), 1024u);
    const Layout at = layoutOf(intact);
    ASSERT_NE(at.exportDirectory, 0u);
    ASSERT_NE(at.firstName, 0u);
    ASSERT_EQ(std::string(reinterpret_cast<const char*>(intact.data() + at.firstName)), "main");

    struct Damage {
        const char* name;
        std::size_t keep;  // bytes kept from the start; 0: all
        std::size_t offset;
        std::vector<unsigned char> patch;  // written at offset, if any
        const char* problem;
    };
    const auto le32 = [](uint32_t v) {
        return std::vector<unsigned char>{static_cast<unsigned char>(v), static_cast<unsigned char>(v >> 8),
                                          static_cast<unsigned char>(v >> 16), static_cast<unsigned char>(v >> 24)};
    };
    const auto le16 = [](uint16_t v) {
        return std::vector<unsigned char>{static_cast<unsigned char>(v), static_cast<unsigned char>(v >> 8)};
    };
    const std::size_t numberOfSections = at.fileHeader + offsetof(IMAGE_FILE_HEADER, NumberOfSections);
    const std::size_t sizeOfOptionalHeader = at.fileHeader + offsetof(IMAGE_FILE_HEADER, SizeOfOptionalHeader);
    const std::size_t characteristics = at.fileHeader + offsetof(IMAGE_FILE_HEADER, Characteristics);
    const std::size_t numberOfNames = at.exportDirectory + offsetof(IMAGE_EXPORT_DIRECTORY, NumberOfNames);
    const std::size_t addressOfNames = at.exportDirectory + offsetof(IMAGE_EXPORT_DIRECTORY, AddressOfNames);
    const uint16_t fileCharacteristics = peek<WORD>(intact, characteristics);
    const Damage cases[] = {
        {"two bytes", 2, 0, {}, "truncated DOS header"},
        {"cut in the DOS header", 40, 0, {}, "truncated DOS header"},
        {"cut in the PE signature", at.nt + 2, 0, {}, "truncated PE signature"},
        {"cut in the optional header", at.optionalHeader + 10, 0, {}, "truncated PE optional header"},
        {"cut in the export directory", at.exportDirectory + 8, 0, {}, "truncated export directory"},
        {"cut in the name table", at.nameTable + 2, 0, {}, "truncated export name table"},
        {"cut in the first name", at.firstName + 2, 0, {}, "unterminated export name"},
        {"PE header offset past the end", 0, offsetof(IMAGE_DOS_HEADER, e_lfanew), le32(0x7ffffff0u),
         "truncated PE signature"},
        {"negative PE header offset", 0, offsetof(IMAGE_DOS_HEADER, e_lfanew), le32(0xfffffff0u),
         "truncated PE signature"},
        {"wrong PE signature", 0, at.nt, le32(0x00004550u + 1), "no PE signature"},
        {"not a DLL", 0, characteristics, le16(static_cast<uint16_t>(fileCharacteristics & ~IMAGE_FILE_DLL)),
         "not a shared library"},
        {"unknown optional header", 0, at.optionalHeader, le16(0x1234), "unknown optional header"},
        {"optional header too small", 0, sizeOfOptionalHeader, le16(16), "truncated PE optional header"},
        {"no sections", 0, numberOfSections, le16(0), "export directory lies outside the file's sections"},
        {"more sections than the file holds", 0, numberOfSections, le16(0xffff), "truncated section table"},
        {"name table outside the sections", 0, addressOfNames, le32(0xfffffff0u),
         "export name table lies outside the file's sections"},
        {"name outside the sections", 0, at.nameTable, le32(0x7ffffff0u),
         "export name lies outside the file's sections"},
        {"ordinal past the address table", 0, at.ordinalTable, le16(0xffff),
         "export ordinal outside the address table"},
        {"more names than the tables hold", 0, numberOfNames, le32(0xffffffffu), "export"},
    };
    for (const Damage& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<unsigned char> bytes = intact;
        if (c.keep != 0) bytes.resize(c.keep);
        if (!c.patch.empty()) {
            ASSERT_LE(c.offset + c.patch.size(), bytes.size());
            std::memcpy(bytes.data() + c.offset, c.patch.data(), c.patch.size());
        }
        const ScratchFile file("damaged.dll");
        file.write(bytes);
        try {
            const std::vector<std::string> names = listExportedFunctions(file.name());
            ADD_FAILURE() << "no LoadError; " << names.size() << " names";
        } catch (const LoadError& error) {
            const std::string message = error.what();
            EXPECT_EQ(message.rfind(file.name() + ": ", 0), 0u) << message;
            EXPECT_NE(message.find(c.problem), std::string::npos) << message;
        }
    }
}

}  // namespace
