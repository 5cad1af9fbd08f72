/*
 * Turns an encoding name into a Windows code page number, then converts each of the 256 byte
 * values through that page. An unknown name, a page the system cannot describe and a page with
 * characters of several bytes all give no table.
 */
#include <windows.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <string>

#include "platform/Charset.hpp"

namespace platform {
namespace {

std::string lower(std::string_view s) {
    std::string out(s);
    std::transform(out.begin(), out.end(), out.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return out;
}

// Digits after `prefix` as a number, or 0.
unsigned number_after(const std::string& name, std::string_view prefix) {
    // A bare prefix counts as no match, and so does a suffix with anything but digits. The 0 lets
    // code_page_of() try the next form.
    if (name.rfind(prefix, 0) != 0 || name.size() == prefix.size()) return 0;
    std::string rest = name.substr(prefix.size());
    if (!std::all_of(rest.begin(), rest.end(), [](unsigned char c) { return std::isdigit(c); }))
        return 0;
    return static_cast<unsigned>(std::strtoul(rest.c_str(), nullptr, 10));
}

// The Windows code page behind an encoding name, or 0.
unsigned code_page_of(std::string_view encoding) {
    const std::string name = lower(encoding);
    if (unsigned n = number_after(name, "windows-")) return n;
    if (unsigned n = number_after(name, "cp")) return n;
    if (unsigned n = number_after(name, "ibm")) return n;
    // Part n of ISO 8859 is code page 28590 + n, so "iso-8859-15" gives 28605.
    if (unsigned n = number_after(name, "iso-8859-")) return 28590 + n;
    if (unsigned n = number_after(name, "iso8859-")) return 28590 + n;
    if (name == "latin-1" || name == "latin1") return 28591;
    if (name == "koi8-r") return 20866;
    if (name == "koi8-u") return 21866;
    if (name == "macintosh" || name == "mac-roman") return 10000;
    return 0;
}

}  // namespace

std::optional<std::array<int, 256>> single_byte_code_points(std::string_view name) {
    const unsigned cp = code_page_of(name);
    CPINFO info;
    if (cp == 0 || !::GetCPInfo(cp, &info) || info.MaxCharSize != 1) return std::nullopt;
    std::array<int, 256> map{};
    for (int b = 0; b < 256; ++b) {
        const char byte = static_cast<char>(b);
        wchar_t wide[2];
        // With MB_ERR_INVALID_CHARS an undefined byte makes the call return 0, which becomes -1
        // below, instead of being replaced by a default character.
        int n = ::MultiByteToWideChar(cp, MB_ERR_INVALID_CHARS, &byte, 1, wide, 2);
        map[b] = n == 1 ? static_cast<int>(wide[0]) : -1;
    }
    return map;
}

}  // namespace platform
