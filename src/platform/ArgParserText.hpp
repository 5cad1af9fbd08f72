#pragma once
// The text rules under the option parser's messages and layout, as Python has them: lengths in
// characters, textwrap's line breaking, and which words are negative numbers.
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace platform::argtext {

// Characters (code points) of a UTF-8 text; an undecodable byte counts as one.
std::size_t length(std::string_view utf8);

// Runs of ASCII white space become one blank; then lines of at most `width` characters, broken
// between words, after hyphens inside words, before em-dashes, or inside a word too long.
std::vector<std::string> wrap(std::string_view text, std::size_t width);

// "-5", "-1.5", "-.5": words that stand for values rather than options.
bool looks_negative_number(std::string_view word);

}  // namespace platform::argtext
