// Tells the file format by its first bytes and hands the file to its reader.
#include "library_exports.h"

#include <algorithm>
#include <fstream>

#include "export_table_readers.h"
#include "load_error.h"
#include "utf8_path.h"

std::vector<std::string> listExportedFunctions(const std::string& path) {
    std::ifstream file(pathFromUtf8(path), std::ios::binary);
    if (!file) throw LoadError(path, "cannot be opened for reading");
    char magic[4] = {};
    file.read(magic, sizeof magic);
    const std::streamsize got = file.gcount();
    file.close();

    std::vector<std::string> names;
    if (got == 4 && magic[0] == '\x7f' && magic[1] == 'E' && magic[2] == 'L' && magic[3] == 'F')
        names = readElfExports(path);
    else if (got >= 2 && magic[0] == 'M' && magic[1] == 'Z')
        names = readPeExports(path);
    else
        throw LoadError(path, "not a shared library: neither an ELF nor a PE file");

    std::sort(names.begin(), names.end());
    names.erase(std::unique(names.begin(), names.end()), names.end());
    return names;
}
