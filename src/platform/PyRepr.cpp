/*
 * Escapes byte by byte in a single pass, after choosing the quote, since that choice decides which
 * quote character needs a backslash.
 */
#include "platform/PyRepr.hpp"

namespace platform {

std::string py_bytes_repr(std::string_view bytes) {
    // For example, it's becomes b"it's"; with both kinds present, single quotes enclose and the
    // inner single ones are escaped.
    const bool double_quoted =
        bytes.find('\'') != std::string_view::npos && bytes.find('"') == std::string_view::npos;
    const char quote = double_quoted ? '"' : '\'';
    static const char* const hex = "0123456789abcdef";
    std::string out = "b";
    out += quote;
    for (char ch : bytes) {
        // Unsigned, so that bytes from 0x80 up compare and index correctly.
        const auto c = static_cast<unsigned char>(ch);
        if (c == '\\' || c == static_cast<unsigned char>(quote)) {
            out += '\\';
            out += ch;
        } else if (c == '\t') {
            out += "\\t";
        } else if (c == '\n') {
            out += "\\n";
        } else if (c == '\r') {
            out += "\\r";
        } else if (c < 0x20 || c >= 0x7f) {
            out += "\\x";
            out += hex[c >> 4];
            out += hex[c & 0xf];
        } else {
            out += ch;
        }
    }
    out += quote;
    return out;
}

}  // namespace platform
