#pragma once
// Texts and byte strings quoted and escaped as Python's repr() writes them, for messages that
// show a value in one line.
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
