// Ports of the small pieces of Python that argparse leans on (re and textwrap rules, repr), so
// that texts match character for character, non-ASCII ones included.
#include "platform/ArgParserText.hpp"
#include "platform/PyRepr.hpp"

#include <utf8proc.h>

#include <algorithm>
#include <cctype>
#include <cstdio>

namespace platform::argtext {
namespace {

using U32 = std::u32string;

// Undecodable bytes become U+DC80..U+DCFF and back, as Python's surrogateescape does for argv.
U32 decode(std::string_view s) {
    U32 out;
    const auto* p = reinterpret_cast<const utf8proc_uint8_t*>(s.data());
    auto left = static_cast<utf8proc_ssize_t>(s.size());
    while (left > 0) {
        utf8proc_int32_t cp = 0;
        auto n = utf8proc_iterate(p, left, &cp);
        // An invalid sequence costs one byte only, and decoding resumes at the byte after it. The
        // loop therefore moves on in either case, and a stray byte 0xFF becomes U+DCFF.
        if (n <= 0) {
            cp = 0xDC00 + *p;
            n = 1;
        }
        out.push_back(static_cast<char32_t>(cp));
        p += n;
        left -= n;
    }
    return out;
}

// Inverse of decode(): a code point in U+DC80..U+DCFF becomes the one raw byte it stood for
// (U+DCFF gives 0xFF), so argv bytes that are not UTF-8 survive the round trip unchanged.
std::string encode(std::u32string_view s) {
    std::string out;
    for (char32_t c : s) {
        if (c >= 0xDC80 && c <= 0xDCFF) {
            out.push_back(static_cast<char>(c - 0xDC00));
            continue;
        }
        utf8proc_uint8_t buf[4];
        auto n = utf8proc_encode_char(static_cast<utf8proc_int32_t>(c), buf);
        out.append(reinterpret_cast<const char*>(buf), static_cast<size_t>(n));
    }
    return out;
}

utf8proc_category_t category(char32_t c) {
    return utf8proc_category(static_cast<utf8proc_int32_t>(c));
}

bool is_alnum(char32_t c) {
    if (c < 0x80) return std::isalnum(static_cast<int>(c)) != 0;
    auto cat = category(c);
    // The range tests rely on the order of utf8proc's enum: LU to LO are the letters, ND to NO the
    // numbers. Combining marks lie between the two ranges and do not count.
    return (cat >= UTF8PROC_CATEGORY_LU && cat <= UTF8PROC_CATEGORY_LO) ||
           (cat >= UTF8PROC_CATEGORY_ND && cat <= UTF8PROC_CATEGORY_NO);
}
bool is_word(char32_t c) {
    return c == U'_' || is_alnum(c);
}
bool is_decimal(char32_t c) {
    return c < 0x80 ? (c >= U'0' && c <= U'9') : category(c) == UTF8PROC_CATEGORY_ND;
}
// Wider than its name: "_" and numbers that are not decimal digits, such as U+00B2 (superscript
// two), pass as well.
bool is_letter(char32_t c) {
    return is_word(c) && !is_decimal(c);
}
bool is_word_punct(char32_t c) {
    return is_word(c) || U32(U"!\"'&.,?").find(c) != U32::npos;
}
// Only these six ASCII characters separate words. A no-break space (U+00A0) is part of its word,
// so no line is broken there.
bool is_space(char32_t c) {
    return U32(U"\t\n\v\f\r ").find(c) != U32::npos;
}

// Outside ASCII, separators, controls, unassigned code points and the surrogates that decode()
// makes are not printable; of the blanks, only the ASCII space is.
bool is_printable(char32_t c) {
    if (c < 0x80) return c >= 0x20 && c < 0x7F;
    switch (category(c)) {
        case UTF8PROC_CATEGORY_CC:
        case UTF8PROC_CATEGORY_CF:
        case UTF8PROC_CATEGORY_CS:
        case UTF8PROC_CATEGORY_CO:
        case UTF8PROC_CATEGORY_CN:
        case UTF8PROC_CATEGORY_ZL:
        case UTF8PROC_CATEGORY_ZP:
        case UTF8PROC_CATEGORY_ZS:
            return false;
        default:
            return true;
    }
}

std::string hex_escape(char32_t c) {
    const char* form = c < 0x100 ? "\\x%02x" : c < 0x10000 ? "\\u%04x" : "\\U%08x";
    char buf[16];
    std::snprintf(buf, sizeof buf, form, static_cast<unsigned>(c));
    return buf;
}

// A hyphen inside a word like "pop-up", where textwrap allows a break after it.
bool hyphen_break_at(const U32& t, size_t p) {
    size_t n = t.size();
    if (t[p] != U'-') return false;
    // Both sides need two letters, or two letters joined by a hyphen. In "pop-up" (p = 3) "op" and
    // "up" qualify; "x-ray" has a single letter before its hyphen and stays whole.
    bool before = (p >= 2 && is_letter(t[p - 2]) && is_letter(t[p - 1])) ||
                  (p >= 3 && is_letter(t[p - 3]) && t[p - 2] == U'-' && is_letter(t[p - 1]));
    bool after = p + 2 < n && is_letter(t[p + 1]) &&
                 (is_letter(t[p + 2]) || (p + 3 < n && t[p + 2] == U'-' && is_letter(t[p + 3])));
    return before && after;
}

// Two or more hyphens at `p` followed by a word character (an em-dash).
bool em_dash_at(const U32& t, size_t p) {
    size_t j = p;
    while (j < t.size() && t[j] == U'-') ++j;
    // Hyphens at the end of the text are no dash, since a word character must follow. Callers may
    // thus skip the hyphens without a bounds check.
    return j - p >= 2 && j < t.size() && is_word(t[j]);
}

// End of the chunk that starts at `i`: a run of blanks, an em-dash, or a (part of a) word.
size_t chunk_end(const U32& t, size_t i) {
    size_t n = t.size();
    if (is_space(t[i])) {
        while (i < n && is_space(t[i])) ++i;
        return i;
    }
    // "foo--bar" gives the chunks "foo", "--" and "bar". An option such as "--foo" after a blank
    // fails the test on the preceding character and keeps its hyphens.
    if (i > 0 && is_word_punct(t[i - 1]) && em_dash_at(t, i)) {
        while (t[i] == U'-') ++i;
        return i;
    }
    // Starting at i + 1 makes each chunk at least one character long, so the loop in wrap() always
    // advances. The test for p == n must come before t[p] is read.
    for (size_t p = i + 1;; ++p) {
        if (p < n && hyphen_break_at(t, p)) return p + 1;
        if (p == n || is_space(t[p])) return p;
        if (is_word_punct(t[p - 1]) && em_dash_at(t, p)) return p;
    }
}

bool blank(const U32& s) {
    return std::all_of(s.begin(), s.end(), [](char32_t c) { return is_space(c); });
}

// Splits a chunk too long for any line, after its last hyphen that fits when there is one.
void split_long_chunk(std::vector<U32>& rest, std::vector<U32>& line, size_t line_len,
                      size_t width) {
    // Cannot wrap below zero: wrap_chunks() adds a chunk to a line only while the total stays
    // within the width.
    size_t space_left = width - line_len;
    U32& chunk = rest.back();
    size_t end = space_left;
    if (chunk.size() > space_left) {
        // With width 6 and an empty line, "ab-123456" has its hyphen at 2, so end is 3: "ab-" goes
        // on this line and "123456" remains. A hyphen with nothing but hyphens before it is not
        // used, so leading option dashes are not cut off.
        auto hyphen = chunk.rfind(U'-', space_left == 0 ? 0 : space_left - 1);
        if (space_left > 0 && hyphen != U32::npos && hyphen > 0 &&
            chunk.find_first_not_of(U'-') < hyphen)
            end = hyphen + 1;
    }
    line.push_back(chunk.substr(0, end));
    chunk.erase(0, end);
}

std::vector<U32> wrap_chunks(std::vector<U32> chunks, size_t width) {
    std::vector<U32> lines;
    // Reversed so that the next chunk is at the back, where it can be taken off or shortened
    // cheaply.
    std::reverse(chunks.begin(), chunks.end());
    while (!chunks.empty()) {
        std::vector<U32> line;
        size_t len = 0;
        // The blank between two lines belongs to neither: here it is dropped at the start of a
        // line, and below at the end of one.
        if (blank(chunks.back()) && !lines.empty()) chunks.pop_back();
        while (!chunks.empty() && len + chunks.back().size() <= width) {
            len += chunks.back().size();
            line.push_back(std::move(chunks.back()));
            chunks.pop_back();
        }
        if (!chunks.empty() && chunks.back().size() > width)
            split_long_chunk(chunks, line, len, width);
        if (!line.empty() && blank(line.back())) line.pop_back();
        if (line.empty()) continue;
        U32 joined;
        for (const auto& c : line) joined += c;
        lines.push_back(std::move(joined));
    }
    return lines;
}

// Runs of ASCII white space become one blank; the ends are trimmed.
std::string normalize_space(std::string_view text) {
    std::string out;
    bool pending = false;
    for (char c : text) {
        if (is_space(static_cast<unsigned char>(c))) {
            pending = true;
            continue;
        }
        // The blank is written only when another character follows, which drops trailing white
        // space; the test on `out` drops the leading one. "  a \n b " becomes "a b".
        if (pending && !out.empty()) out += ' ';
        pending = false;
        out += c;
    }
    return out;
}

}  // namespace

std::size_t length(std::string_view s) {
    return decode(s).size();
}

std::vector<std::string> wrap(std::string_view text, std::size_t width) {
    U32 t = decode(normalize_space(text));
    std::vector<U32> chunks;
    for (size_t i = 0; i < t.size();) {
        size_t j = chunk_end(t, i);
        chunks.push_back(t.substr(i, j - i));
        i = j;
    }
    std::vector<std::string> lines;
    for (const auto& l : wrap_chunks(std::move(chunks), width)) lines.push_back(encode(l));
    return lines;
}

bool looks_negative_number(std::string_view w) {
    if (!w.empty() && w.back() == '\n') w.remove_suffix(1);  // as Python's "$" allows
    U32 u = decode(w);
    // A lone "-" is not a number.
    if (u.size() < 2 || u[0] != U'-') return false;
    size_t i = 1;
    while (i < u.size() && is_decimal(u[i])) ++i;
    if (i == u.size()) return true;
    // A point needs digits after it: "-5." is refused, while "-.5" passes with no digits before
    // the point.
    if (u[i] != U'.' || i + 1 == u.size()) return false;
    return std::all_of(u.begin() + static_cast<long>(i) + 1, u.end(), is_decimal);
}

}  // namespace platform::argtext

namespace platform {

std::string py_repr(std::string_view s) {
    using namespace argtext;
    U32 u = decode(s);
    bool single = u.find(U'\'') != U32::npos, dbl = u.find(U'"') != U32::npos;
    // Double quotes are used only when the text has a single quote and no double one: it's becomes
    // "it's". With both kinds present, single quotes enclose the text and the inner ones are
    // escaped.
    char32_t quote = single && !dbl ? U'"' : U'\'';
    std::string out(1, static_cast<char>(quote));
    for (char32_t c : u) {
        if (c == quote || c == U'\\')
            out += '\\' + encode(U32(1, c));
        else if (c == U'\t')
            out += "\\t";
        else if (c == U'\n')
            out += "\\n";
        else if (c == U'\r')
            out += "\\r";
        else if (!is_printable(c))
            out += hex_escape(c);
        else
            out += encode(U32(1, c));
    }
    return out + static_cast<char>(quote);
}

}  // namespace platform
