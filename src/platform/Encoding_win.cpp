#include <windows.h>

#include "platform/Encoding.hpp"
#include "platform/Win32_win.hpp"

namespace platform {
namespace {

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

// A character that the code page lacks becomes '?' (no look-alike): the record stays whole.
std::string ansi_of(const std::wstring& wide) {
    if (wide.empty()) return {};
    const std::wstring bmp = without_surrogate_pairs(wide);
    const int size = static_cast<int>(bmp.size());
    const int n = WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, bmp.data(), size, nullptr, 0,
                                      "?", nullptr);
    std::string out(static_cast<size_t>(n), '\0');
    WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, bmp.data(), size, out.data(), n, "?",
                        nullptr);
    return out;
}

}  // namespace

std::string utf8_to_system(std::string_view utf8) {
    if (GetACP() == CP_UTF8) return std::string(utf8);
    return ansi_of(win32::wide_of(utf8));
}

std::string system_to_utf8(std::string_view text) {
    if (GetACP() == CP_UTF8) return std::string(text);
    return win32::utf8_of(win32::wide_of(text, CP_ACP));
}

char path_separator() {
    return '\\';
}

}  // namespace platform
