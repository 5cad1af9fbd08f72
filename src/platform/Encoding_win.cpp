#include <windows.h>

#include "platform/Encoding.hpp"

namespace platform {
namespace {

std::wstring to_wide(std::string_view text, UINT code_page) {
    if (text.empty()) return {};
    int size = static_cast<int>(text.size());
    int n = MultiByteToWideChar(code_page, 0, text.data(), size, nullptr, 0);
    std::wstring wide(static_cast<size_t>(n), L'\0');
    MultiByteToWideChar(code_page, 0, text.data(), size, wide.data(), n);
    return wide;
}

// No ANSI code page holds a character beyond the BMP: each becomes one '?', not one per half.
std::wstring without_surrogate_pairs(const std::wstring& wide) {
    std::wstring out;
    out.reserve(wide.size());
    for (size_t i = 0; i < wide.size(); ++i) {
        if (IS_HIGH_SURROGATE(wide[i]) && i + 1 < wide.size() && IS_LOW_SURROGATE(wide[i + 1])) {
            out += L'?';
            ++i;
        } else {
            out += wide[i];
        }
    }
    return out;
}

std::string from_wide(std::wstring wide, UINT code_page) {
    if (wide.empty()) return {};
    // A character that the code page lacks becomes '?' (no look-alike): the record stays whole.
    bool utf8 = code_page == CP_UTF8;
    if (!utf8) wide = without_surrogate_pairs(wide);
    DWORD flags = utf8 ? 0 : WC_NO_BEST_FIT_CHARS;
    const char* fallback = utf8 ? nullptr : "?";
    int size = static_cast<int>(wide.size());
    int n = WideCharToMultiByte(code_page, flags, wide.data(), size, nullptr, 0, fallback, nullptr);
    std::string out(static_cast<size_t>(n), '\0');
    WideCharToMultiByte(code_page, flags, wide.data(), size, out.data(), n, fallback, nullptr);
    return out;
}

}  // namespace

std::string utf8_to_system(std::string_view utf8) {
    if (GetACP() == CP_UTF8) return std::string(utf8);
    return from_wide(to_wide(utf8, CP_UTF8), CP_ACP);
}

std::string system_to_utf8(std::string_view text) {
    if (GetACP() == CP_UTF8) return std::string(text);
    return from_wide(to_wide(text, CP_ACP), CP_UTF8);
}

char path_separator() {
    return '\\';
}

}  // namespace platform
