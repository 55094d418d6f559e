// ScratchFile: a file in the working folder (CTest runs each test program in
// its own build folder), removed again when the test ends.
#pragma once

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

class ScratchFile {
public:
    explicit ScratchFile(std::string name) : name_(std::move(name)) { std::filesystem::remove(name_); }
    ~ScratchFile() {
        std::error_code ignored;
        std::filesystem::remove(name_, ignored);
    }
    ScratchFile(const ScratchFile&) = delete;
    ScratchFile& operator=(const ScratchFile&) = delete;

    const std::string& name() const { return name_; }

    void write(const std::string& content) const { std::ofstream(name_, std::ios::binary) << content; }
    void write(const std::vector<unsigned char>& bytes) const {
        std::ofstream(name_, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }
    void copyFrom(const std::string& source) const {
        std::filesystem::copy_file(source, name_, std::filesystem::copy_options::overwrite_existing);
    }

private:
    std::string name_;
};
