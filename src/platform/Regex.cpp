/*
 * Compiles a pattern once with PCRE2 in the constructor and runs it on each search, with match
 * data made and freed per call.
 */
#include "platform/Regex.hpp"

#include <pcre2.h>

namespace platform {

struct Regex::Impl {
    pcre2_code* code = nullptr;
    // Also runs when the constructor throws, with a null code, which PCRE2 accepts.
    ~Impl() { pcre2_code_free(code); }
};

namespace {

std::string error_text(int code) {
    PCRE2_UCHAR buffer[256];
    pcre2_get_error_message(code, buffer, sizeof buffer);
    return reinterpret_cast<const char*>(buffer);
}

}  // namespace

Regex::Regex(std::string_view pattern) : impl_(std::make_unique<Impl>()) {
    int error = 0;
    PCRE2_SIZE offset = 0;
    impl_->code =
        pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pattern.data()), pattern.size(),
                      PCRE2_UTF | PCRE2_UCP | PCRE2_DOLLAR_ENDONLY, &error, &offset, nullptr);
    if (impl_->code == nullptr) {
        throw RegexError("pattern error at offset " + std::to_string(offset) + ": " +
                         error_text(error));
    }
}

// Defined here because Impl must be a complete type to be deleted.
Regex::~Regex() = default;

bool Regex::search(std::string_view text) const {
    pcre2_match_data* data = pcre2_match_data_create_from_pattern(impl_->code, nullptr);
    if (data == nullptr) throw std::bad_alloc();
    // An empty view may hold a null pointer, so the matcher gets a real address instead.
    static const char empty[] = "";
    const char* subject = text.empty() ? empty : text.data();
    int rc = pcre2_match(impl_->code, reinterpret_cast<PCRE2_SPTR>(subject), text.size(), 0, 0,
                         data, nullptr);
    pcre2_match_data_free(data);
    // Negative results are "no match" and errors alike; both count as false.
    return rc >= 0;
}

}  // namespace platform
