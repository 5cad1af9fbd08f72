// The resolver and the scalar constructors scan each text once, left to right, with no
// backtracking and no recursion, so a scalar of any length costs time in proportion to it.
#include "platform/YamlScalars.hpp"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <climits>
#include <cmath>
#include <cstdint>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/YamlBigInt.hpp"

namespace platform::yaml_scalars {

namespace {

// Decides which YAML 1.1 type a plain scalar has, and turns a scalar's text into its value.
// implicit_type tries the form checks, which walk the text with a Scan cursor and build no value.
// scalar_value takes a type name and hands the text to that type's constructor, which checks it
// again, because a caller can pair a type with text that the resolver would have typed otherwise.
// Text that does not fit its type ends in BadScalar. Calls share nothing but constant tables; the
// small number helpers expect text that their callers have already checked.
bool is_digit(char c) {
    return c >= '0' && c <= '9';
}

// A cursor over one scalar's text.
class Scan {
  public:
    explicit Scan(std::string_view text) : text_(text) {}

    bool done() const { return at_ == text_.size(); }
    std::size_t at() const { return at_; }
    // Answers '\0' past the end, so a caller can test the next character without asking done()
    // first.
    char peek(std::size_t ahead = 0) const {
        return at_ + ahead < text_.size() ? text_[at_ + ahead] : '\0';
    }
    bool eat(char c) {
        if (done() || text_[at_] != c) return false;
        ++at_;
        return true;
    }
    bool eat_one_of(std::string_view chars) {
        if (done() || chars.find(text_[at_]) == std::string_view::npos) return false;
        ++at_;
        return true;
    }
    // Takes the whole word or nothing. substr cannot throw here, because at_ never passes the end,
    // and a shorter remainder simply compares unequal.
    bool eat_word(std::string_view word) {
        if (text_.substr(at_, word.size()) != word) return false;
        at_ += word.size();
        return true;
    }
    // Takes the longest run of characters that `fits`; answers its length.
    template <class Fits>
    std::size_t run(Fits fits) {
        std::size_t from = at_;
        while (!done() && fits(text_[at_])) ++at_;
        return at_ - from;
    }
    std::size_t digits() { return run(is_digit); }
    std::size_t digits_or_underscores() {
        return run([](char c) { return is_digit(c) || c == '_'; });
    }
    // A view into the scalar's text, not a copy, so it is good only as long as that text.
    std::string_view taken_since(std::size_t from) const { return text_.substr(from, at_ - from); }

  private:
    std::string_view text_;
    std::size_t at_ = 0;
};

bool one_of(std::string_view text, std::initializer_list<std::string_view> words) {
    return std::find(words.begin(), words.end(), text) != words.end();
}

// ":" followed by one or two digits (two only when the first is 0 to 5), repeated at least once;
// stops before anything else.
bool base60_parts(Scan& s) {
    // On false the cursor may stand in the middle of a part, so callers must give up rather than
    // try another form from there. ":5:09" passes, ":60" and ":123" do not.
    std::size_t parts = 0;
    while (s.peek() == ':') {
        s.eat(':');
        std::size_t from = s.at();
        std::size_t n = s.digits();
        if (n == 0 || n > 2 || (n == 2 && s.taken_since(from)[0] > '5')) return false;
        ++parts;
    }
    return parts > 0;
}

// [eE][-+][0-9]+, when present; false for a broken one.
bool optional_exponent(Scan& s) {
    // Here a sign is mandatory: "1.5e+3" is a float form, while "1.5e3" is not and resolves to a
    // string.
    if (!s.eat_one_of("eE")) return true;
    return s.eat_one_of("-+") && s.digits() > 0;
}

// Underscores may stand among the digits and are still in the text here; to_int removes them
// later.
bool is_int_form(std::string_view text) {
    Scan s(text);
    s.eat_one_of("-+");
    // Both prefixes must be tried before the lone '0' below, which would take their zero and read
    // the rest as octal. run() answering 0 rejects a bare "0b".
    if (s.eat_word("0b")) return s.run([](char c) { return c == '0' || c == '1' || c == '_'; }) &&
                                 s.done();
    if (s.eat_word("0x"))
        return s.run([](char c) { return std::isxdigit(static_cast<unsigned char>(c)) || c == '_'; }) &&
               s.done();
    // A leading zero means octal, so "010" is 8, and "08" is no integer at all. It also keeps
    // "0:30" out of base 60.
    if (s.eat('0')) return s.done() || (s.run([](char c) { return (c >= '0' && c <= '7') || c == '_'; }) && s.done());
    if (!(is_digit(s.peek()) && s.peek() != '0')) return false;
    s.digits_or_underscores();
    if (s.done()) return true;
    // Reached by text such as "190:20:30"; the first part may have any length, the later ones are
    // below 60.
    return base60_parts(s) && s.done();
}

// Each accepted form contains a '.', and no integer form does, so no text passes both checks.
// "1e+5" is therefore not a float here.
bool is_float_form(std::string_view text) {
    Scan s(text);
    // Looks at the unsigned text, so ".5" is a float, while after a sign a leading '.' can only
    // begin an infinity: "-.inf" passes and "-.5" does not.
    if (text.starts_with('.')) {
        if (one_of(text, {".nan", ".NaN", ".NAN", ".inf", ".Inf", ".INF"})) return true;
        s.eat('.');
        return is_digit(s.peek()) && s.digits_or_underscores() && optional_exponent(s) && s.done();
    }
    s.eat_one_of("-+");
    if (s.peek() == '.') return one_of(text.substr(s.at()), {".inf", ".Inf", ".INF"});
    if (!is_digit(s.peek())) return false;
    s.digits_or_underscores();
    if (s.peek() == ':') {
        // The '.' is what separates a base-60 float, "1:30.5", from the base-60 integer "1:30".
        if (!base60_parts(s) || !s.eat('.')) return false;
        s.digits_or_underscores();
        return s.done();
    }
    if (!s.eat('.')) return false;
    s.digits_or_underscores();
    return optional_exponent(s) && s.done();
}

// The fields of a date, or of a date and time, as the timestamp form writes them.
struct TimestampFields {
    // Views into the text given to timestamp_fields, which must outlive them. A fraction or offset
    // that is not written stays empty.
    std::string_view year, month, day, hour, minute, second, fraction;
    // A time with neither zulu nor an offset_sign carries no zone.
    bool has_time = false, zulu = false;
    std::string_view offset_sign, offset_hour, offset_minute;
};

// Digits, at least `least` and at most `most` of them.
std::optional<std::string_view> digits_between(Scan& s, std::size_t least, std::size_t most) {
    std::size_t from = s.at();
    // Takes the whole run before judging its length, so a five-digit year is refused instead of
    // being cut to four digits.
    std::size_t n = s.digits();
    if (n < least || n > most) return std::nullopt;
    return s.taken_since(from);
}

// Checks only the layout: "2001-99-99" gets through, and to_timestamp does the range checks.
std::optional<TimestampFields> timestamp_fields(std::string_view text) {
    Scan s(text);
    TimestampFields f;
    auto year = digits_between(s, 4, 4);
    if (!year || !s.eat('-')) return std::nullopt;
    auto month = digits_between(s, 1, 2);
    if (!month || !s.eat('-')) return std::nullopt;
    auto day = digits_between(s, 1, 2);
    if (!day) return std::nullopt;
    f.year = *year;
    f.month = *month;
    f.day = *day;
    if (s.done()) return f;
    // Either one 'T' or a run of blanks parts date from time. The blanks are consumed only if
    // there was no 'T', so "T" followed by a space fails at the hour.
    if (!s.eat_one_of("Tt") && s.run([](char c) { return c == ' ' || c == '\t'; }) == 0)
        return std::nullopt;
    auto hour = digits_between(s, 1, 2);
    if (!hour || !s.eat(':')) return std::nullopt;
    auto minute = digits_between(s, 2, 2);
    if (!minute || !s.eat(':')) return std::nullopt;
    auto second = digits_between(s, 2, 2);
    if (!second) return std::nullopt;
    f.has_time = true;
    f.hour = *hour;
    f.minute = *minute;
    f.second = *second;
    if (s.eat('.')) {
        std::size_t from = s.at();
        // The digits may be missing: "10:00:00." is accepted with an empty fraction.
        s.digits();
        f.fraction = s.taken_since(from);
    }
    s.run([](char c) { return c == ' ' || c == '\t'; });
    // Blanks are allowed before a zone but not at the end, so a text that ends in them is refused.
    if (s.done()) return text.back() == ' ' || text.back() == '\t' ? std::nullopt
                                                                   : std::optional(f);
    if (s.eat('Z')) {
        f.zulu = true;
    } else {
        std::size_t from = s.at();
        if (!s.eat_one_of("-+")) return std::nullopt;
        f.offset_sign = s.taken_since(from);
        auto offset_hour = digits_between(s, 1, 2);
        if (!offset_hour) return std::nullopt;
        f.offset_hour = *offset_hour;
        // The minutes of an offset are optional: "-5" and "-05:30" both fit.
        if (s.eat(':')) {
            auto offset_minute = digits_between(s, 2, 2);
            if (!offset_minute) return std::nullopt;
            f.offset_minute = *offset_minute;
        }
    }
    if (!s.done()) return std::nullopt;
    return f;
}

// Stricter than to_timestamp: "2001-1-1" resolves to a string, yet it is read as a date when the
// type is given as timestamp.
bool is_timestamp_form(std::string_view text) {
    auto f = timestamp_fields(text);
    // A date alone has two-digit month and day.
    return f && (f->has_time || (f->month.size() == 2 && f->day.size() == 2));
}

// Folds case, so it accepts spellings such as "yEs" that implicit_type leaves as strings.
bool to_bool(const std::string& text) {
    std::string lower;
    for (char c : text) lower += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (lower == "yes" || lower == "true" || lower == "on") return true;
    if (lower == "no" || lower == "false" || lower == "off") return false;
    throw BadScalar("cannot read '" + text + "' as a boolean");
}

std::string without_underscores(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text)
        if (c != '_') out += c;
    return out;
}

// Splits off a leading sign; answers -1 or +1.
int take_sign(std::string& digits) {
    int sign = !digits.empty() && digits[0] == '-' ? -1 : 1;
    if (!digits.empty() && (digits[0] == '-' || digits[0] == '+')) digits.erase(0, 1);
    return sign;
}

std::uint8_t digit_value(char c) {
    if (is_digit(c)) return static_cast<std::uint8_t>(c - '0');
    // Lower-casing first gives 'f' and 'F' the same value, 'f' - 'a' + 10 = 15. The character must
    // be a digit or a letter.
    return static_cast<std::uint8_t>(std::tolower(static_cast<unsigned char>(c)) - 'a' + 10);
}

// The magnitude as a decimal text without leading zeros.
std::string magnitude_text(const std::string& digits) {
    auto values = [](std::string_view text) {
        std::vector<std::uint8_t> out;
        out.reserve(text.size());
        for (char c : text) out.push_back(digit_value(c));
        return out;
    };
    // Expects digits that passed is_int_form and have lost their sign and underscores; the prefix
    // tests below rely on the prefix standing first.
    if (digits == "0") return "0";
    if (digits.starts_with("0b")) return yaml_bigint::to_decimal("", values(digits.substr(2)), 2);
    if (digits.starts_with("0x")) return yaml_bigint::to_decimal("", values(digits.substr(2)), 16);
    if (digits[0] == '0') return yaml_bigint::to_decimal("", values(digits), 8);
    std::size_t colon = digits.find(':');
    if (colon == std::string::npos) return digits;
    // Base 60: the first part, of any length, then one digit per ':'-part.
    std::vector<std::uint8_t> parts;
    // The last part ends at the text's size, which sets `from` past it and stops the loop.
    // "190:20:30" leaves "190" in front and the parts 20 and 30, so 190 * 3600 + 20 * 60 + 30 =
    // 685230.
    for (std::size_t from = colon + 1; from <= digits.size();) {
        std::size_t next = std::min(digits.find(':', from), digits.size());
        std::uint8_t part = 0;
        for (std::size_t i = from; i < next; ++i)
            part = static_cast<std::uint8_t>(part * 10 + digit_value(digits[i]));
        parts.push_back(part);
        from = next + 1;
    }
    return yaml_bigint::to_decimal(std::string_view(digits).substr(0, colon), parts, 60);
}

YamlValue integer(int sign, std::string magnitude) {
    // Within 64 bits it is a plain integer; beyond, its decimal text.
    constexpr auto largest = static_cast<std::uint64_t>(INT64_MAX);
    std::uint64_t value = 0;
    auto [end, ec] = std::from_chars(magnitude.data(), magnitude.data() + magnitude.size(), value);
    // Negative numbers reach one further than positive ones: 9223372036854775808 fits only with a
    // minus sign. A magnitude beyond 64 unsigned bits fails in from_chars and takes the text path
    // as well.
    if (ec == std::errc() && end == magnitude.data() + magnitude.size() &&
        value <= largest + (sign < 0 ? 1 : 0)) {
        if (sign > 0) return static_cast<std::int64_t>(value);
        // Subtracting 1 before the cast and again after negating reaches INT64_MIN without
        // overflowing a signed value. Zero is handled apart, since value - 1 would wrap.
        return value == 0 ? 0 : -static_cast<std::int64_t>(value - 1) - 1;
    }
    return YamlBigInt{(sign < 0 ? "-" : "") + magnitude};
}

YamlValue to_int(const std::string& text) {
    if (!is_int_form(text)) throw BadScalar("cannot read '" + text + "' as an integer");
    std::string digits = without_underscores(text);
    // The sign must go first, because the tests for a base prefix look at the start of the text.
    int sign = take_sign(digits);
    // Underscores alone after the base's prefix leave no digits.
    if (digits == "0b" || digits == "0x") throw BadScalar("cannot read '" + text + "' as an integer");
    return integer(sign, magnitude_text(digits));
}

// The value of a decimal text that is too large or too small for a double: the sign of its
// decimal exponent tells an overflow (infinity) from an underflow (zero).
double out_of_range_value(std::string_view digits) {
    // Looks only for a lower-case 'e', which to_float has ensured.
    std::size_t e_at = std::min(digits.find('e'), digits.size());
    std::string_view mantissa = digits.substr(0, e_at);
    std::size_t point = std::min(mantissa.find('.'), mantissa.size());
    std::size_t first = mantissa.find_first_of("123456789");
    if (first == std::string_view::npos) return 0.0;
    // The power of ten of the first significant digit, saturated well beyond a double's range.
    long long power = first < point ? static_cast<long long>(point - first) - 1
                                    : -static_cast<long long>(first - point);
    if (e_at < digits.size()) {
        std::string_view exponent = digits.substr(e_at + 1);
        bool negative = exponent.starts_with('-');
        exponent.remove_prefix(exponent.starts_with('-') || exponent.starts_with('+') ? 1 : 0);
        long long e = 0;
        // The cap keeps e * 10 within a long long however many exponent digits follow.
        for (char c : exponent) e = std::min(e * 10 + (c - '0'), 1'000'000'000LL);
        power += negative ? -e : e;
    }
    return power > 0 ? HUGE_VAL : 0.0;
}

double parse_double(const std::string& digits, const std::string& text) {
    double value = 0;
    auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    // All of the text must be consumed, so trailing characters are an error. An out-of-range
    // result is let through, because from_chars leaves `value` unchanged then and the text itself
    // must settle it.
    if (digits.empty() || (ec != std::errc() && ec != std::errc::result_out_of_range) ||
        end != digits.data() + digits.size())
        throw BadScalar("cannot read '" + text + "' as a number");
    if (ec == std::errc::result_out_of_range) return out_of_range_value(digits);
    return value;
}

// `decimal` times 15, in decimal.
std::string times_fifteen(const std::string& decimal) {
    // Fifteen times an n-digit number has at most n + 2 digits. The result is filled from the
    // right and the unused front is cut off at the end: "15" gives 5 with carry 7, then 2 with
    // carry 2, so "225".
    std::string out(decimal.size() + 2, '0');
    int carry = 0;
    std::size_t at = out.size();
    for (auto d = decimal.rbegin(); d != decimal.rend(); ++d) {
        int v = (*d - '0') * 15 + carry;
        out[--at] = static_cast<char>('0' + v % 10);
        carry = v / 10;
    }
    while (carry) {
        out[--at] = static_cast<char>('0' + carry % 10);
        carry /= 10;
    }
    return out.substr(at);
}

double to_float(const std::string& text) {
    std::string digits;
    for (char c : without_underscores(text))
        digits += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    // The sign is multiplied in at the end, so for a base-60 number it applies to the whole sum,
    // not just to the first part.
    int sign = take_sign(digits);
    if (digits == ".inf") return sign * HUGE_VAL;
    if (digits == ".nan") return std::nan("");
    if (digits.find(':') == std::string::npos) return sign * parse_double(digits, text);
    // Base 60, summed from the last part up as the classic loaders do, for the same rounding.
    std::vector<double> parts;
    std::size_t from = 0;
    while (true) {
        auto colon = digits.find(':', from);
        // At the last part colon is npos, and substr cuts the huge length down to what remains.
        parts.push_back(parse_double(digits.substr(from, colon - from), text));
        if (colon == std::string::npos) break;
        from = colon + 1;
    }
    // Each power of 60 is the double nearest to it, as an exact integer power turned into a
    // double is: 60^k = 15^k * 4^k, with 15^k kept exactly in decimal until it overflows.
    double value = 0, base = 1;
    std::string fifteen = "1";
    int k = 0;
    for (auto part = parts.rbegin(); part != parts.rend(); ++part) {
        // For "1:30.5" this adds 30.5 * 1, then 1 * 60, which makes 90.5.
        value += *part * base;
        // An infinite base stays infinite, so the decimal power stops growing and long inputs do
        // not pay for ever longer multiplications.
        if (std::isinf(base)) continue;
        fifteen = times_fifteen(fifteen);
        ++k;
        double rounded = 0;
        auto [end, ec] = std::from_chars(fifteen.data(), fifteen.data() + fifteen.size(), rounded);
        // ldexp multiplies by 4^k through the exponent alone, so the only rounding is that of
        // 15^k: for k = 2, 225 * 2^4 = 3600.
        base = ec == std::errc() ? std::ldexp(rounded, 2 * k) : HUGE_VAL;
    }
    return sign * value;
}

// The month must be 1 to 12, as it indexes the table. 2000 is a leap year, 1900 is not.
int days_in_month(int year, int month) {
    static const int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    return month == 2 && leap ? 29 : days[month - 1];
}

// Does no overflow check; its callers pass at most six digits. Empty text gives 0, which an offset
// without minutes relies on.
int number(std::string_view digits) {
    int value = 0;
    for (char c : digits) value = value * 10 + (c - '0');
    return value;
}

YamlTimestamp to_timestamp(const std::string& text) {
    auto f = timestamp_fields(text);
    if (!f) throw BadScalar("cannot read '" + text + "' as a timestamp");
    YamlTimestamp t;
    t.year = number(f->year);
    t.month = number(f->month);
    t.day = number(f->day);
    // The order matters: the month's range is tested before days_in_month uses it as an index.
    bool valid = t.year >= 1 && t.month >= 1 && t.month <= 12 && t.day >= 1 &&
                 t.day <= days_in_month(t.year, t.month);
    if (f->has_time) {
        t.has_time = true;
        t.hour = number(f->hour);
        t.minute = number(f->minute);
        t.second = number(f->second);
        std::string fraction(f->fraction.substr(0, 6));
        // Padded on the right to microseconds: ".5" becomes 500000. Digits after the sixth are
        // dropped, not rounded.
        if (!fraction.empty()) t.microsecond = number(fraction + std::string(6 - fraction.size(), '0'));
        if (!f->offset_sign.empty()) {
            int offset = number(f->offset_hour) * 60 + number(f->offset_minute);
            // The sign covers hours and minutes together: "-05:30" is -330.
            t.utc_offset_minutes = f->offset_sign == "-" ? -offset : offset;
            valid = valid && offset < 24 * 60;
        } else if (f->zulu) {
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
    // With no character other than '=', find_last_not_of answers npos, and adding 1 wraps to 0, so
    // all of the data counts as padding. Empty data thus passes and gives no bytes, while "===="
    // fails the limit of 2.
    auto padding = data.size() - std::min(data.find_last_not_of('=') + 1, data.size());
    bool valid = data.size() % 4 == 0 && padding <= 2;
    YamlBytes bytes;
    std::uint32_t bits = 0;
    int count = 0;
    for (std::size_t i = 0; valid && i < data.size() - padding; ++i) {
        auto at = alphabet.find(data[i]);
        // A character outside the alphabet, including an '=' before the final padding, ends the
        // loop through its condition and leads to the throw below.
        valid = at != std::string::npos;
        bits = (bits << 6) | static_cast<std::uint32_t>(at);
        // Four characters carry 24 bits, which make three bytes: "TWFu" gives "Man".
        if (++count % 4 == 0) {
            for (int shift : {16, 8, 0}) bytes.push_back(static_cast<unsigned char>(bits >> shift));
            bits = 0;
        }
    }
    if (!valid) throw BadScalar("cannot read the binary value: it is not valid base64");
    // Two characters are left over, holding 12 bits; the low 4 are filler. "TQ==" gives 1232 >> 4
    // = 77, the letter 'M'.
    if (padding == 2) bytes.push_back(static_cast<unsigned char>(bits >> 4));
    if (padding == 1) {
        // Three characters are left over, holding 18 bits: two bytes and 2 bits of filler.
        bytes.push_back(static_cast<unsigned char>(bits >> 10));
        bytes.push_back(static_cast<unsigned char>(bits >> 2));
    }
    return bytes;
}

}  // namespace

std::string implicit_type(const std::string& value) {
    // Without this test an empty scalar would match none of the forms and come out as "str".
    if (value.empty()) return "null";
    if (one_of(value, {"yes", "Yes", "YES", "no", "No", "NO", "true", "True", "TRUE", "false",
                       "False", "FALSE", "on", "On", "ON", "off", "Off", "OFF"}))
        return "bool";
    if (is_float_form(value)) return "float";
    if (is_int_form(value)) return "int";
    if (value == "<<") return "merge";
    if (one_of(value, {"~", "null", "Null", "NULL"})) return "null";
    if (is_timestamp_form(value)) return "timestamp";
    return "str";
}

// The name need not come from implicit_type: "binary" is never resolved from plain text and has to
// be given by the caller.
YamlValue scalar_value(const std::string& name, const std::string& text) {
    // The text is ignored, so a null never fails.
    if (name == "null") return {};
    if (name == "bool") return to_bool(text);
    if (name == "int") return to_int(text);
    if (name == "float") return to_float(text);
    if (name == "timestamp") return to_timestamp(text);
    if (name == "binary") return to_binary(text);
    return text;  // str, and a merge key met outside a key's place
}

}  // namespace platform::yaml_scalars
