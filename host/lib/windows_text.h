// UTF-8 (the host's text) to and from UTF-16 (the Windows API's wide text),
// for every path the Windows side hands to the system: the "W" functions
// take any file name, the "A" ones only those of the ANSI code page.
// Windows only.
#pragma once

#include <cstddef>
#include <string>

std::wstring wideFromUtf8(const std::string& text);
std::string utf8FromWide(const std::wstring& text);

// utf8FromWide into fixed storage, for code that must not allocate (a
// crash handler): as much of `text` as fits in `size` bytes with the
// terminating zero, whole characters only.
void utf8FromWide(const wchar_t* text, char* out, std::size_t size) noexcept;
