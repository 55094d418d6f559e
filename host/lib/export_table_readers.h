// The readers behind listExportedFunctions, one per file format. Internal to
// the host library. Each returns the exported function names in any order;
// listExportedFunctions sorts them. Each throws LoadError naming the file.
#pragma once

#include <string>
#include <vector>

// ELF shared object: the dynamic symbol table (libelf).
std::vector<std::string> readElfExports(const std::string& path);
// PE (Windows DLL): the export directory's name table.
std::vector<std::string> readPeExports(const std::string& path);
