// Lists what a plug-in file exports, read from the file itself without
// loading it (nothing of the library runs).
//
// A plug-in shows the host only its interface exports; anything more is a
// leak of internal symbols that a validator reports. The file's format is
// told by its first bytes: ELF (read with libelf) or PE (a Windows DLL's
// export table; read by library_exports_pe.cpp).
#pragma once

#include <string>
#include <vector>

// The names of the functions that the shared library at `path` exports:
// defined, globally visible (global or weak binding, default or protected
// visibility) function symbols of the dynamic symbol table, without version
// suffixes, sorted and without duplicates. Throws LoadError naming the file
// when it cannot be read or is neither ELF nor PE.
std::vector<std::string> listExportedFunctions(const std::string& path);
