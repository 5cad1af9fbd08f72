#pragma once
// Regular expressions on UTF-8 text with Unicode classes: \w holds the letters and digits of
// every script and the underscore. "$" matches at the very end only, never before a final line
// feed, so "^...$" asks for the whole text.
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>

namespace platform {

// A pattern that does not compile; the message names the position.
class RegexError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class Regex {
public:
    explicit Regex(std::string_view pattern);
    ~Regex();
    Regex(const Regex&) = delete;
    Regex& operator=(const Regex&) = delete;

    // Whether the pattern matches somewhere in `text`. Text that is not valid UTF-8 never
    // matches.
    bool search(std::string_view text) const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace platform
