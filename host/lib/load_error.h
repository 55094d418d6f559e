// LoadError: a plug-in file could not be loaded or is not a plug-in.
//
// Every loader failure (missing file, not a shared library, wrong
// architecture, missing exports, a block with the wrong magic) is reported
// with this one type, and its message always begins with the file's path, so
// a host program can print it as it is.
#pragma once

#include <stdexcept>
#include <string>

class LoadError : public std::runtime_error {
public:
    // `what` reads "<path>: <problem>".
    LoadError(const std::string& path, const std::string& problem)
        : std::runtime_error(path + ": " + problem), path_(path) {}

    const std::string& path() const noexcept { return path_; }

private:
    std::string path_;
};
