#include "platform/WhiteSpace.hpp"

#include <cstddef>
#include <optional>
#include <utility>

namespace platform {
namespace {

// The code point of the UTF-8 sequence of `length` bytes at `at`, or none when it is malformed.
std::optional<char32_t> code_point(std::string_view s, std::size_t at, std::size_t length) {
    const auto lead = static_cast<unsigned char>(s[at]);
    if (length == 1) return lead < 0x80 ? std::optional<char32_t>(lead) : std::nullopt;
    char32_t c = lead & (0x7F >> length);
    for (std::size_t i = 1; i < length; ++i) {
        const auto next = static_cast<unsigned char>(s[at + i]);
        if ((next & 0xC0) != 0x80) return std::nullopt;
        c = c << 6 | (next & 0x3F);
    }
    return c;
}

std::size_t sequence_length(unsigned char lead) {
    return lead < 0x80 ? 1 : lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 0;
}

// The length of the white space character that starts `s`, or 0.
std::size_t leading_space(std::string_view s) {
    const std::size_t length = sequence_length(static_cast<unsigned char>(s[0]));
    if (length == 0 || length > s.size()) return 0;
    auto c = code_point(s, 0, length);
    return c && is_white_space(*c) ? length : 0;
}

// The length of the white space character that ends `s`, or 0.
std::size_t trailing_space(std::string_view s) {
    std::size_t start = s.size() - 1;
    while (start > 0 && s.size() - start < 4 && (static_cast<unsigned char>(s[start]) & 0xC0) == 0x80)
        --start;
    const std::size_t length = s.size() - start;
    if (sequence_length(static_cast<unsigned char>(s[start])) != length) return 0;
    auto c = code_point(s, start, length);
    return c && is_white_space(*c) ? length : 0;
}

}  // namespace

bool is_white_space(char32_t c) {
    return (c >= 0x09 && c <= 0x0D) || (c >= 0x1C && c <= 0x20) || c == 0x85 || c == 0xA0 ||
           c == 0x1680 || (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 ||
           c == 0x202F || c == 0x205F || c == 0x3000;
}

std::string_view strip_white_space(std::string_view utf8) {
    while (!utf8.empty()) {
        std::size_t n = leading_space(utf8);
        if (n == 0) break;
        utf8.remove_prefix(n);
    }
    while (!utf8.empty()) {
        std::size_t n = trailing_space(utf8);
        if (n == 0) break;
        utf8.remove_suffix(n);
    }
    return utf8;
}

}  // namespace platform
