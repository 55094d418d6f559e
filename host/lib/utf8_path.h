// Paths are UTF-8 text throughout the host, on every platform: on Linux a
// file name is the bytes the user typed, and the bridge program gets its
// paths from modhost in the same UTF-8. Rationale: a std::filesystem::path
// or a file stream made from a plain std::string reads it in the ANSI code
// page on Windows, where "wäve.dll" names another file or none; made from
// UTF-8 text it names the file itself on both.
#pragma once

#include <cstring>
#include <filesystem>
#include <string>

inline std::filesystem::path pathFromUtf8(const std::string& text) {
    std::u8string utf8(text.size(), u8'\0');
    if (!text.empty()) std::memcpy(utf8.data(), text.data(), text.size());
    return std::filesystem::path(utf8);
}
