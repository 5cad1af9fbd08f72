/*
 * Decides what a plain scalar's text means under YAML 1.1 and turns scalar text into typed values.
 * implicit_type() matches the whole text against an ordered rule table and returns a short type
 * name; scalar_value() takes such a name, or one from an explicit tag, and hands the text to the
 * converter for that type. The converters check the text themselves, because a tagged scalar has
 * not been through the resolver, and report bad text with BadScalar.
 */
#include "platform/YamlScalars.hpp"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <regex>
#include <string_view>
#include <utility>
#include <vector>

namespace platform::yaml_scalars {

namespace {

// Ignores case entirely, so it takes more than the resolver does: a plain yEs is a str, but
// "!!bool yEs" is true.
bool to_bool(const std::string& text) {
    std::string lower;
    for (char c : text) lower += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (lower == "yes" || lower == "true" || lower == "on") return true;
    if (lower == "no" || lower == "false" || lower == "off") return false;
    throw BadScalar("cannot read '" + text + "' as a boolean");
}

std::string without_underscores(const std::string& text) {
    std::string out;
    for (char c : text)
        if (c != '_') out += c;
    return out;
}

// Splits off a leading sign; answers -1 or +1.
int take_sign(std::string& digits) {
    // std::from_chars takes no leading '+', and for unsigned values no '-' either, so the sign
    // must come off before the digits are parsed.
    int sign = !digits.empty() && digits[0] == '-' ? -1 : 1;
    if (!digits.empty() && (digits[0] == '-' || digits[0] == '+')) digits.erase(0, 1);
    return sign;
}

[[noreturn]] void out_of_range(const std::string& text) {
    throw BadScalar("the integer '" + text + "' is out of range");
}

// The digits must be used up to the last one; text is the scalar as written, for messages. Empty
// digits fail here, as with "0b_", which has nothing left after its underscore and prefix are
// gone.
std::uint64_t parse_unsigned(const std::string& digits, int base, const std::string& text) {
    std::uint64_t value = 0;
    auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value, base);
    if (ec == std::errc::result_out_of_range) out_of_range(text);
    if (digits.empty() || ec != std::errc() || end != digits.data() + digits.size())
        throw BadScalar("cannot read '" + text + "' as an integer");
    return value;
}

std::uint64_t parse_base60(const std::string& digits, const std::string& text) {
    std::uint64_t value = 0;
    std::size_t from = 0;
    while (true) {
        auto colon = digits.find(':', from);
        // For the last part colon is npos, and substr() cuts the oversized length to the end of
        // the text. "1:30" gives 1 * 60 + 30 = 90.
        std::uint64_t part = parse_unsigned(digits.substr(from, colon - from), 10, text);
        if (value > (UINT64_MAX - part) / 60) out_of_range(text);
        value = value * 60 + part;
        if (colon == std::string::npos) return value;
        from = colon + 1;
    }
}

// The prefixes must be tested before the leading zero, or 0x1F would be parsed as octal; 010 is
// octal and gives 8. digits is not empty, as the pattern in to_int() demands a digit.
std::uint64_t parse_magnitude(const std::string& digits, const std::string& text) {
    if (digits == "0") return 0;
    if (digits.starts_with("0b")) return parse_unsigned(digits.substr(2), 2, text);
    if (digits.starts_with("0x")) return parse_unsigned(digits.substr(2), 16, text);
    if (digits[0] == '0') return parse_unsigned(digits, 8, text);
    if (digits.find(':') != std::string::npos) return parse_base60(digits, text);
    return parse_unsigned(digits, 10, text);
}

std::int64_t to_int(const std::string& text) {
    static const std::regex form(
        "[-+]?0b[0-1_]+|[-+]?0[0-7_]+|[-+]?(?:0|[1-9][0-9_]*)"
        "|[-+]?0x[0-9a-fA-F_]+|[-+]?[1-9][0-9_]*(?::[0-5]?[0-9])+");
    if (!std::regex_match(text, form)) throw BadScalar("cannot read '" + text + "' as an integer");
    std::string digits = without_underscores(text);
    int sign = take_sign(digits);
    std::uint64_t magnitude = parse_magnitude(digits, text);
    constexpr auto largest = static_cast<std::uint64_t>(INT64_MAX);
    if (magnitude > largest + (sign < 0 ? 1 : 0)) out_of_range(text);
    if (sign > 0) return static_cast<std::int64_t>(magnitude);
    // A magnitude of 2^63 does not fit into an int64, so magnitude - 1 is negated and the last 1
    // subtracted afterwards; zero is kept apart because 0 - 1 would wrap.
    return magnitude == 0 ? 0 : -static_cast<std::int64_t>(magnitude - 1) - 1;
}

double parse_double(const std::string& digits, const std::string& text) {
    double value = 0;
    auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    if (digits.empty() || ec != std::errc() || end != digits.data() + digits.size())
        throw BadScalar("cannot read '" + text + "' as a number");
    return value;
}

double to_float(const std::string& text) {
    std::string digits;
    for (char c : without_underscores(text))
        digits += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    int sign = take_sign(digits);
    if (digits == ".inf") return sign * HUGE_VAL;
    if (digits == ".nan") return std::nan("");
    if (digits.find(':') == std::string::npos) return sign * parse_double(digits, text);
    // Base 60, summed from the last part up as the classic loaders do, for the same rounding.
    std::vector<double> parts;
    std::size_t from = 0;
    while (true) {
        auto colon = digits.find(':', from);
        parts.push_back(parse_double(digits.substr(from, colon - from), text));
        if (colon == std::string::npos) break;
        from = colon + 1;
    }
    // With "1:30.5" the parts are 1 and 30.5, so the sum is 30.5 * 1 + 1 * 60 = 90.5; the sign
    // applies to the whole.
    double value = 0, base = 1;
    for (auto part = parts.rbegin(); part != parts.rend(); ++part) {
        value += *part * base;
        base *= 60;
    }
    return sign * value;
}

// month must be 1 to 12, as it indexes the table; to_timestamp() checks that earlier in the same
// && chain.
int days_in_month(int year, int month) {
    static const int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    return month == 2 && leap ? 29 : days[month - 1];
}

// Accepts one-digit months and days in a bare date, which the resolver leaves as str. A plain
// 2001-13-01 fails here, as the resolver looks at the shape alone and calls it a timestamp.
YamlTimestamp to_timestamp(const std::string& text) {
    static const std::regex form(
        "([0-9]{4})-([0-9]{1,2})-([0-9]{1,2})"
        "(?:(?:[Tt]|[ \t]+)([0-9]{1,2}):([0-9]{2}):([0-9]{2})(?:\\.([0-9]*))?"
        "(?:[ \t]*(Z|([-+])([0-9]{1,2})(?::([0-9]{2}))?))?)?");
    std::smatch m;
    if (!std::regex_match(text, m, form))
        throw BadScalar("cannot read '" + text + "' as a timestamp");
    auto number = [&](int group) { return m[group].matched ? std::stoi(m[group].str()) : 0; };
    YamlTimestamp t;
    t.year = number(1);
    t.month = number(2);
    t.day = number(3);
    bool valid = t.year >= 1 && t.month >= 1 && t.month <= 12 && t.day >= 1 &&
                 t.day <= days_in_month(t.year, t.month);
    if (m[4].matched) {
        t.has_time = true;
        t.hour = number(4);
        t.minute = number(5);
        t.second = number(6);
        // Cut to six digits, not rounded, then filled up with zeros: .5 becomes 500000
        // microseconds.
        std::string fraction = m[7].str().substr(0, 6);
        if (!fraction.empty())
            t.microsecond = std::stoi(fraction + std::string(6 - fraction.size(), '0'));
        // Group 8 also matches a numeric offset, so the sign group is tested first and what is
        // left for group 8 is "Z". -05:30 gives -(5 * 60 + 30) = -330.
        if (m[9].matched) {
            int offset = number(10) * 60 + number(11);
            t.utc_offset_minutes = m[9].str() == "-" ? -offset : offset;
            valid = valid && offset < 24 * 60;
        } else if (m[8].matched) {
            t.utc_offset_minutes = 0;
        }
        valid = valid && t.hour <= 23 && t.minute <= 59 && t.second <= 59;
    }
    if (!valid) throw BadScalar("'" + text + "' is not a valid date or time");
    return t;
}

YamlBytes to_binary(const std::string& text) {
    static const std::string alphabet =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string data;
    for (char c : text)
        if (!std::isspace(static_cast<unsigned char>(c))) data += c;
    // For empty or all-'=' data find_last_not_of() gives npos, and npos + 1 wraps to 0, so all of
    // the data counts as padding: "====" gives 4 and is refused, while empty text gives no bytes.
    auto padding = data.size() - std::min(data.find_last_not_of('=') + 1, data.size());
    bool valid = data.size() % 4 == 0 && padding <= 2;
    YamlBytes bytes;
    std::uint32_t bits = 0;
    int count = 0;
    for (std::size_t i = 0; valid && i < data.size() - padding; ++i) {
        auto at = alphabet.find(data[i]);
        valid = at != std::string::npos;
        bits = (bits << 6) | static_cast<std::uint32_t>(at);
        if (++count % 4 == 0) {
            for (int shift : {16, 8, 0}) bytes.push_back(static_cast<unsigned char>(bits >> shift));
            bits = 0;
        }
    }
    if (!valid) throw BadScalar("cannot read the binary value: it is not valid base64");
    // Two padding signs leave two characters, 12 bits, of which the low 4 are filler: "TQ=="
    // leaves 1232 in bits, and 1232 >> 4 is 77. One sign leaves 18 bits, hence the shifts by 10
    // and 2.
    if (padding == 2) bytes.push_back(static_cast<unsigned char>(bits >> 4));
    if (padding == 1) {
        bytes.push_back(static_cast<unsigned char>(bits >> 10));
        bytes.push_back(static_cast<unsigned char>(bits >> 2));
    }
    return bytes;
}

}  // namespace

// Text that looks numeric may still be a str: 08 is not octal, and 1e5 lacks the point that the
// float pattern asks for.
std::string implicit_type(const std::string& value) {
    struct Rule {
        std::string type;
        std::string_view first_chars;  // a rule is tried only on texts starting with one of these
        std::regex pattern;
    };
    static const Rule rules[] = {
        {"bool", "yYnNtTfFoO",
         std::regex("yes|Yes|YES|no|No|NO|true|True|TRUE|false|False|FALSE|on|On|ON|off|Off|OFF")},
        {"float", "-+0123456789.",
         std::regex(R"([-+]?[0-9][0-9_]*\.[0-9_]*(?:[eE][-+][0-9]+)?)"
                    R"(|\.[0-9][0-9_]*(?:[eE][-+][0-9]+)?)"
                    R"(|[-+]?[0-9][0-9_]*(?::[0-5]?[0-9])+\.[0-9_]*)"
                    R"(|[-+]?\.(?:inf|Inf|INF)|\.(?:nan|NaN|NAN))")},
        {"int", "-+0123456789",
         std::regex("[-+]?0b[0-1_]+|[-+]?0[0-7_]+|[-+]?(?:0|[1-9][0-9_]*)"
                    "|[-+]?0x[0-9a-fA-F_]+|[-+]?[1-9][0-9_]*(?::[0-5]?[0-9])+")},
        {"merge", "<", std::regex("<<")},
        {"null", "~nN", std::regex("~|null|Null|NULL")},
        {"timestamp", "0123456789",
         std::regex("[0-9]{4}-[0-9]{2}-[0-9]{2}"
                    "|[0-9]{4}-[0-9]{1,2}-[0-9]{1,2}(?:[Tt]|[ \t]+)[0-9]{1,2}"
                    ":[0-9]{2}:[0-9]{2}(?:\\.[0-9]*)?"
                    "(?:[ \t]*(?:Z|[-+][0-9]{1,2}(?::[0-9]{2})?))?")},
    };
    if (value.empty()) return "null";
    for (const auto& rule : rules)
        if (rule.first_chars.find(value[0]) != std::string_view::npos &&
            std::regex_match(value, rule.pattern))
            return rule.type;
    return "str";
}

YamlValue scalar_value(const std::string& name, const std::string& text) {
    // An explicit "!!null" gives null whatever its text.
    if (name == "null") return {};
    if (name == "bool") return to_bool(text);
    if (name == "int") return to_int(text);
    if (name == "float") return to_float(text);
    if (name == "timestamp") return to_timestamp(text);
    if (name == "binary") return to_binary(text);
    return text;  // str, and a merge key met outside a key's place
}

}  // namespace platform::yaml_scalars
