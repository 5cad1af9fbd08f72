/*
 * Converts text between UTF-8 and UTF-16 and words Windows error codes. Each conversion calls the
 * system function twice, first to measure and then to fill a string of that size, and answers an
 * empty string when the measuring fails. The error text passes through the same UTF-16 to UTF-8
 * conversion.
 */
#include "platform/Win32_win.hpp"

namespace platform::win32 {

std::wstring wide_of(std::string_view text, UINT code_page) {
    if (text.empty()) return {};
    const int size = static_cast<int>(text.size());
    const int n = ::MultiByteToWideChar(code_page, 0, text.data(), size, nullptr, 0);
    if (n <= 0) return {};
    std::wstring wide(static_cast<size_t>(n), L'\0');
    ::MultiByteToWideChar(code_page, 0, text.data(), size, wide.data(), n);
    return wide;
}

std::string utf8_of(std::wstring_view wide) {
    if (wide.empty()) return {};
    const int size = static_cast<int>(wide.size());
    const int n =
        ::WideCharToMultiByte(CP_UTF8, 0, wide.data(), size, nullptr, 0, nullptr, nullptr);
    if (n <= 0) return {};
    std::string out(static_cast<size_t>(n), '\0');
    ::WideCharToMultiByte(CP_UTF8, 0, wide.data(), size, out.data(), n, nullptr, nullptr);
    return out;
}

std::string utf8_of(const wchar_t* c_string) {
    return c_string ? utf8_of(std::wstring_view(c_string)) : std::string();
}

std::string error_text(DWORD error) {
    wchar_t* text = nullptr;
    const DWORD len = ::FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, error, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    // A code without a system message leaves only the "[WinError N] " prefix.
    std::string message = len ? utf8_of(std::wstring_view(text, len)) : std::string();
    // The system allocated this buffer, so it is released here, after its text was copied.
    if (text) ::LocalFree(text);
    while (!message.empty() && (message.back() == '\n' || message.back() == '\r'))
        message.pop_back();
    return "[WinError " + std::to_string(error) + "] " + message;
}

}  // namespace platform::win32
