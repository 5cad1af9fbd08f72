#pragma once
// Python's repr() of texts and byte strings, for messages that show values the way the
// system's users know them from its log: quoted, with escapes for quotes and unprintable
// characters.
#include <string>
#include <string_view>

namespace platform {

// 'text' (or "text" when it holds a single quote and no double one); unprintable characters
// escaped as \x, \u or \U.
std::string py_repr(std::string_view utf8);
// b'bytes': backslash, tab, line feed and carriage return escaped, every other byte outside
// printable ASCII as \x and two lowercase hexadecimal digits.
std::string py_bytes_repr(std::string_view bytes);

}  // namespace platform
