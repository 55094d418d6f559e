#include "windows_text.h"

#include <windows.h>

std::wstring wideFromUtf8(const std::string& text) {
    if (text.empty()) return {};
    const int length = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring wide(static_cast<std::size_t>(length), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), wide.data(), length);
    return wide;
}

std::string utf8FromWide(const std::wstring& text) {
    if (text.empty()) return {};
    const int length =
        WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr);
    std::string utf8(static_cast<std::size_t>(length), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), utf8.data(), length, nullptr, nullptr);
    return utf8;
}

void utf8FromWide(const wchar_t* text, char* out, std::size_t size) noexcept {
    if (size == 0) return;
    out[0] = '\0';
    // Character by character, so that a text too long for `out` is cut
    // between characters, never inside one.
    std::size_t used = 0;
    for (const wchar_t* c = text; *c != L'\0';) {
        const int units = (*c >= 0xd800 && *c < 0xdc00 && c[1] != L'\0') ? 2 : 1;
        char bytes[8];
        const int length = WideCharToMultiByte(CP_UTF8, 0, c, units, bytes, sizeof bytes, nullptr, nullptr);
        if (length <= 0 || used + static_cast<std::size_t>(length) + 1 > size) break;
        for (int i = 0; i < length; ++i) out[used++] = bytes[i];
        c += units;
    }
    out[used] = '\0';
}
