#pragma once
// White space as Python's str.strip() takes it: every character of Unicode's White_Space
// property and the separators U+001C to U+001F, so that a blank typed by an input method
// (U+3000) or a no-break space counts as a blank.
#include <string_view>

namespace platform {

bool is_white_space(char32_t c);
// `utf8` without the white space at both ends; bytes that are not UTF-8 are kept.
std::string_view strip_white_space(std::string_view utf8);

}  // namespace platform
