// The symbols a plug-in file leaves to the libraries it is loaded with (the
// undefined entries of its dynamic symbol table), read from the file with
// libelf without loading it. Linux only.
#pragma once

#include <string>
#include <vector>

// The names, without version suffixes. Fails the calling test (ADD_FAILURE)
// and answers nothing when the file cannot be read.
std::vector<std::string> importedSymbols(const std::string& path);
