// The plain-data model of platform/Yaml and its text forms; the reader is in YamlReader.cpp.
#include <fmt/format.h>

#include <charconv>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <optional>

#include "platform/PyRepr.hpp"
#include "platform/Yaml.hpp"

namespace platform {

namespace {

// Without a source the position is dropped too. A line of 0 or less means that no position is
// known and gives "source: message".
std::string located(const std::string& message, const std::string& source, int line, int column) {
    if (source.empty()) return message;
    if (line <= 0) return source + ": " + message;
    return fmt::format("{}, line {}, column {}: {}", source, line, column, message);
}

// The shortest text that reads back as `x`, laid out as Python's repr does: fixed notation for
// decimal exponents from -4 to 15, scientific otherwise, and always a fraction or an exponent.
std::string float_text(double x) {
    if (std::isnan(x)) return "nan";
    if (std::isinf(x)) return x < 0 ? "-inf" : "inf";
    char buf[64];
    // to_chars without a precision writes the shortest digits that read back as x. The scientific
    // form splits cleanly into digits and exponent: 1234.5 comes as "1.2345e+03", giving "12345"
    // and 3, which the branches below lay out anew.
    auto end = std::to_chars(buf, buf + sizeof buf, x, std::chars_format::scientific).ptr;
    std::string_view sci(buf, end - buf);
    // The sign is set aside as text rather than tested by value, so negative zero comes out as
    // "-0.0".
    std::string sign = sci.front() == '-' ? "-" : "";
    if (!sign.empty()) sci.remove_prefix(1);
    auto e_at = sci.find('e');
    int exponent = std::atoi(std::string(sci.substr(e_at + 1)).c_str());
    std::string digits;
    for (char c : sci.substr(0, e_at))
        if (c != '.') digits += c;

    // 1e16 becomes "1e+16" and 1.5e-7 becomes "1.5e-07": the exponent has a sign and at least two
    // digits.
    if (exponent < -4 || exponent >= 16) {
        std::string mantissa = digits.substr(0, 1);
        if (digits.size() > 1) mantissa += "." + digits.substr(1);
        return fmt::format("{}{}e{}{:02d}", sign, mantissa, exponent < 0 ? '-' : '+',
                           std::abs(exponent));
    }
    // 0.00025 has the digits "25" and exponent -4, so three zeros go between the point and the
    // digits.
    if (exponent < 0) return sign + "0." + std::string(-exponent - 1, '0') + digits;
    auto int_len = static_cast<std::size_t>(exponent) + 1;
    // 1200 has the digits "12" and exponent 3; they are padded to "1200", and the empty fraction
    // becomes "0".
    if (digits.size() < int_len) digits.append(int_len - digits.size(), '0');
    std::string fraction = digits.substr(int_len);
    return sign + digits.substr(0, int_len) + "." + (fraction.empty() ? "0" : fraction);
}

std::string timestamp_text(const YamlTimestamp& t) {
    std::string out = fmt::format("{:04d}-{:02d}-{:02d}", t.year, t.month, t.day);
    if (!t.has_time) return out;
    out += fmt::format(" {:02d}:{:02d}:{:02d}", t.hour, t.minute, t.second);
    if (t.microsecond) out += fmt::format(".{:06d}", t.microsecond);
    if (t.utc_offset_minutes) {
        int offset = *t.utc_offset_minutes;
        // The sign is written apart and the parts come from the absolute value, so -90 minutes
        // gives "-01:30"; dividing the negative number would put a minus into both parts.
        out += fmt::format("{}{:02d}:{:02d}", offset < 0 ? '-' : '+', std::abs(offset) / 60,
                           std::abs(offset) % 60);
    }
    return out;
}

std::string timezone_repr(int offset_minutes) {
    if (offset_minutes == 0) return "datetime.timezone.utc";
    // A timedelta keeps its seconds non-negative and carries the sign in its days.
    int seconds = offset_minutes * 60;
    // An offset of -90 minutes is -5400 seconds and becomes "days=-1, seconds=81000".
    std::string delta = seconds > 0 ? fmt::format("seconds={}", seconds)
                                    : fmt::format("days=-1, seconds={}", 86400 + seconds);
    return "datetime.timezone(datetime.timedelta(" + delta + "))";
}

std::string timestamp_repr(const YamlTimestamp& t) {
    if (!t.has_time) return fmt::format("datetime.date({}, {}, {})", t.year, t.month, t.day);
    std::vector<int> fields = {t.year, t.month, t.day, t.hour, t.minute, t.second, t.microsecond};
    // Drops a zero microsecond and then a zero second, but never the hour or minute: 12:30:00 ends
    // in "12, 30". With a microsecond set, nothing is dropped, even if the second is zero.
    for (int i = 0; i < 2 && fields.back() == 0; ++i) fields.pop_back();
    std::string out = fmt::format("datetime.datetime({}", fmt::join(fields, ", "));
    if (t.utc_offset_minutes) out += ", tzinfo=" + timezone_repr(*t.utc_offset_minutes);
    return out + ")";
}

// Days from 1970-01-01 to a date of the proleptic Gregorian calendar.
long long days_from_civil(int y, int m, int d) {
    // January and February count as the last months of the year before, which puts the leap day at
    // the end of the counted year.
    y -= m <= 2;
    // Integer division rounds towards zero, so negative years are shifted first to round down.
    // Each era of 400 years has 146097 days.
    const long long era = (y >= 0 ? y : y - 399) / 400;
    const long long yoe = y - era * 400;
    const long long doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const long long doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    // For 1970-01-01 the counted year is 1969: era 4, year 369 of the era, day 306 of the year.
    // That makes 584388 + 135080 - 719468 = 0.
    return era * 146097 + doe - 719468;
}

// The first letter keeps dates, local times and times with an offset apart, so a date does not
// meet midnight of the same day. 12:00 at +02:00 and 10:00 at +00:00 give one key, since the
// offset is subtracted from the seconds.
std::string timestamp_key(const YamlTimestamp& t) {
    if (!t.has_time) return fmt::format("d{}-{}-{}", t.year, t.month, t.day);
    if (!t.utc_offset_minutes)
        return fmt::format("l{}-{}-{} {}:{}:{}.{}", t.year, t.month, t.day, t.hour, t.minute,
                           t.second, t.microsecond);
    // Aware times are one key when they name the same instant.
    long long seconds = days_from_civil(t.year, t.month, t.day) * 86400 + t.hour * 3600 +
                        t.minute * 60 + t.second - *t.utc_offset_minutes * 60LL;
    return fmt::format("u{}.{}", seconds, t.microsecond);
}

std::optional<std::string> float_key(double x) {
    // The classic loaders read every ".nan" as one and the same object, so it is one key.
    if (std::isnan(x)) return "fnan";
    if (std::isinf(x)) return x < 0 ? "f-inf" : "f+inf";
    // Numbers with a fraction are keyed by their bits, which tells apart values that a rounded
    // text might merge. Negative zero does not come here: it equals its floor and becomes "i0".
    if (x != std::floor(x)) {
        std::uint64_t bits;
        std::memcpy(&bits, &x, sizeof bits);
        return "f" + std::to_string(bits);
    }
    // Whole numbers meet the integers of the same value.
    if (std::fabs(x) < 9.2e18) return "i" + std::to_string(static_cast<std::int64_t>(x));
    // Whole numbers too large for the cast to 64 bits are printed in full, so the float 2^64 gives
    // "i18446744073709551616", the form of the big integer with those digits.
    return fmt::format("i{:.0f}", x);
}

[[noreturn]] void wrong_kind(YamlKind wanted, YamlKind found) {
    throw YamlError(fmt::format("expected {}, but found {}", kind_name(wanted), kind_name(found)));
}

}  // namespace

// The base class is initialised before the members, so located reads `source` before it is moved
// away.
YamlError::YamlError(const std::string& message, std::string source, int line, int column)
    : std::runtime_error(located(message, source, line, column)),
      source_(std::move(source)),
      line_(line),
      column_(column) {}

std::string_view kind_name(YamlKind kind) {
    switch (kind) {
        case YamlKind::Null:
            return "null";
        case YamlKind::Bool:
            return "a boolean";
        case YamlKind::Int:
            return "an integer";
        case YamlKind::Float:
            return "a number";
        case YamlKind::Text:
            return "a text";
        case YamlKind::Binary:
            return "binary data";
        case YamlKind::Timestamp:
            return "a timestamp";
        case YamlKind::Sequence:
            return "a sequence";
        case YamlKind::Mapping:
            return "a mapping";
    }
    return "a value";
}

// Texts, bytes and collections lie behind shared pointers to const, so values can share content
// without one changing it for another.
YamlValue::YamlValue(std::string v) : data_(std::make_shared<const std::string>(std::move(v))) {}
YamlValue::YamlValue(YamlBytes v) : data_(std::make_shared<const YamlBytes>(std::move(v))) {}
YamlValue::YamlValue(YamlSequence v) : data_(std::make_shared<const YamlSequence>(std::move(v))) {}
YamlValue::YamlValue(YamlMapping v) : data_(std::make_shared<const YamlMapping>(std::move(v))) {}

YamlValue::YamlValue(YamlBigInt v) {
    // One value, one form: an integer within 64 bits is a plain one.
    std::string_view digits = v.decimal;
    bool negative = digits.starts_with('-');
    if (negative) digits.remove_prefix(1);
    std::uint64_t magnitude = 0;
    // from_chars takes no sign for an unsigned type, so the minus was removed above. Digits that
    // overflow or are followed by other characters leave the value in its decimal form.
    auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), magnitude);
    constexpr auto largest = static_cast<std::uint64_t>(INT64_MAX);
    // The negative side reaches one further than the positive: 9223372036854775808 fits only with
    // a minus.
    if (ec == std::errc() && end == digits.data() + digits.size() && !digits.empty() &&
        magnitude <= largest + (negative ? 1 : 0)) {
        // Subtracting 1 before the cast and again after the negation reaches INT64_MIN without
        // overflow. Zero has its own case because magnitude - 1 would wrap around.
        data_ = !negative        ? static_cast<std::int64_t>(magnitude)
                : magnitude == 0 ? std::int64_t{0}
                                 : -static_cast<std::int64_t>(magnitude - 1) - 1;
        return;
    }
    data_ = std::make_shared<const YamlBigInt>(std::move(v));
}

YamlKind YamlValue::kind() const {
    // The order must match the alternatives of data_. The last entry is the big integer, which
    // reports the same kind as the plain one, so callers tell the two apart with fits_int64.
    constexpr YamlKind by_index[] = {YamlKind::Null,     YamlKind::Bool,     YamlKind::Int,
                                     YamlKind::Float,    YamlKind::Text,     YamlKind::Binary,
                                     YamlKind::Timestamp, YamlKind::Sequence, YamlKind::Mapping,
                                     YamlKind::Int};
    return by_index[data_.index()];
}

bool YamlValue::as_bool() const {
    if (kind() != YamlKind::Bool) wrong_kind(YamlKind::Bool, kind());
    return std::get<bool>(data_);
}

// False for a big integer and also for any value that is no integer.
bool YamlValue::fits_int64() const {
    return std::holds_alternative<std::int64_t>(data_);
}

std::int64_t YamlValue::as_int() const {
    if (kind() != YamlKind::Int) wrong_kind(YamlKind::Int, kind());
    if (!fits_int64()) throw YamlError("the integer " + repr() + " does not fit in 64 bits");
    return std::get<std::int64_t>(data_);
}

std::string YamlValue::int_text() const {
    if (kind() != YamlKind::Int) wrong_kind(YamlKind::Int, kind());
    if (fits_int64()) return std::to_string(std::get<std::int64_t>(data_));
    return std::get<std::shared_ptr<const YamlBigInt>>(data_)->decimal;
}

// Integers are not converted: a value read as 1 rather than 1.0 throws here.
double YamlValue::as_float() const {
    if (kind() != YamlKind::Float) wrong_kind(YamlKind::Float, kind());
    return std::get<double>(data_);
}

// The reference leads into shared content and stays valid only while some value still holds it.
const std::string& YamlValue::as_text() const {
    if (kind() != YamlKind::Text) wrong_kind(YamlKind::Text, kind());
    return *std::get<std::shared_ptr<const std::string>>(data_);
}

const YamlBytes& YamlValue::as_binary() const {
    if (kind() != YamlKind::Binary) wrong_kind(YamlKind::Binary, kind());
    return *std::get<std::shared_ptr<const YamlBytes>>(data_);
}

const YamlTimestamp& YamlValue::as_timestamp() const {
    if (kind() != YamlKind::Timestamp) wrong_kind(YamlKind::Timestamp, kind());
    return std::get<YamlTimestamp>(data_);
}

const YamlSequence& YamlValue::as_sequence() const {
    if (kind() != YamlKind::Sequence) wrong_kind(YamlKind::Sequence, kind());
    return *std::get<std::shared_ptr<const YamlSequence>>(data_);
}

const YamlMapping& YamlValue::as_mapping() const {
    if (kind() != YamlKind::Mapping) wrong_kind(YamlKind::Mapping, kind());
    return *std::get<std::shared_ptr<const YamlMapping>>(data_);
}

namespace {

// Writes a value's form up to the limit and no further: a collection reached through many
// aliases is never laid out beyond what is shown.
class ReprWriter {
  public:
    void value(const YamlValue& v) {
        switch (v.kind()) {
            case YamlKind::Null:
                return put("None");
            case YamlKind::Bool:
                return put(v.as_bool() ? "True" : "False");
            case YamlKind::Int:
                return put(v.int_text());
            case YamlKind::Float:
                return put(float_text(v.as_float()));
            case YamlKind::Text:
                return put(py_repr(v.as_text()));
            case YamlKind::Binary:
                return put(py_bytes_repr(std::string_view(
                    reinterpret_cast<const char*>(v.as_binary().data()), v.as_binary().size())));
            case YamlKind::Timestamp:
                return put(timestamp_repr(v.as_timestamp()));
            case YamlKind::Sequence: {
                put("[");
                bool first = true;
                for (const auto& item : v.as_sequence()) {
                    // Once the output is full, every level of the recursion returns at its next
                    // item. The closing bracket may be left out, as it would lie beyond the cut
                    // anyway.
                    if (full()) return;
                    if (!first) put(", ");
                    first = false;
                    value(item);
                }
                return put("]");
            }
            case YamlKind::Mapping: {
                put("{");
                bool first = true;
                for (const auto& [key, item] : v.as_mapping()) {
                    if (full()) return;
                    if (!first) put(", ");
                    first = false;
                    value(key);
                    put(": ");
                    value(item);
                }
                return put("}");
            }
        }
    }

    void put(std::string_view text) {
        // Stores at most one byte more than the limit. That extra byte is how full() tells a text
        // that was cut from one that fits exactly.
        if (!full()) out_.append(text.substr(0, YamlValue::kReprLimit + 1 - out_.size()));
    }

    std::string take() && {
        if (!full()) return std::move(out_);
        // out_[cut] is the first byte to be dropped. While it is a UTF-8 continuation byte the cut
        // moves back, so a character that straddles the limit is dropped whole before the dots are
        // added.
        std::size_t cut = YamlValue::kReprLimit;
        while (cut > 0 && (static_cast<unsigned char>(out_[cut]) & 0xC0) == 0x80) --cut;
        out_.resize(cut);
        return std::move(out_) + "...";
    }

  private:
    bool full() const { return out_.size() > YamlValue::kReprLimit; }

    std::string out_;
};

}  // namespace

// Differs from repr for two kinds: a text comes without quotes or escapes and at full length, and
// a timestamp in its date form instead of a constructor call.
std::string YamlValue::to_text() const {
    switch (kind()) {
        case YamlKind::Text:
            return as_text();
        case YamlKind::Timestamp:
            return timestamp_text(as_timestamp());
        default:
            return repr();
    }
}

std::string YamlValue::repr() const {
    ReprWriter writer;
    writer.value(*this);
    return std::move(writer).take();
}

bool YamlValue::operator==(const YamlValue& other) const {
    // Comparing the index is enough for integers, since the constructor stores a big integer that
    // fits in 64 bits as a plain one. Integer 1, float 1.0 and true are unequal here, though they
    // are one key in a mapping.
    if (data_.index() != other.data_.index()) return false;
    switch (kind()) {
        case YamlKind::Text:
            return as_text() == other.as_text();
        case YamlKind::Binary:
            return as_binary() == other.as_binary();
        case YamlKind::Sequence:
            return as_sequence() == other.as_sequence();
        case YamlKind::Mapping:
            return as_mapping() == other.as_mapping();
        case YamlKind::Int:
            // Big integers sit behind pointers, which the default case would compare by address.
            return int_text() == other.int_text();
        default:
            // The remaining kinds lie directly in data_ and compare by value, so a NaN is unequal
            // even to itself.
            return data_ == other.data_;
    }
}

namespace {

// The form under which a key is hashed; equal keys have equal forms. None for a key that is no
// scalar.
std::optional<std::string> key_form(const YamlValue& key) {
    // The leading letter separates the kinds: the text "1" is "t1", while the integer 1, the float
    // 1.0 and true share "i1". Sequences and mappings have no form and are compared one by one.
    switch (key.kind()) {
        case YamlKind::Null:
            return "n";
        case YamlKind::Bool:
            return key.as_bool() ? "i1" : "i0";
        case YamlKind::Int:
            return "i" + key.int_text();
        case YamlKind::Float:
            return float_key(key.as_float());
        case YamlKind::Text:
            return "t" + key.as_text();
        case YamlKind::Binary:
            return "b" + std::string(key.as_binary().begin(), key.as_binary().end());
        case YamlKind::Timestamp:
            return timestamp_key(key.as_timestamp());
        default:
            return std::nullopt;
    }
}

}  // namespace

YamlMapping::YamlMapping(std::initializer_list<Entry> entries) {
    // Entries go through insert, so a repeated key in the list keeps the later value.
    for (const auto& [key, value] : entries) insert(key, value);
}

// index_ maps a key's form to its position in entries_, which keeps the order of first insertion.
// A repeated key changes only the value: inserting 1 and then true leaves the key 1, in its old
// place, with the second value.
void YamlMapping::insert(YamlValue key, YamlValue value) {
    if (auto form = key_form(key)) {
        // The position recorded is the one the entry will get from the append at the end, so
        // nothing may be added to entries_ in between.
        auto [at, added] = index_.emplace(std::move(*form), entries_.size());
        if (!added) {
            entries_[at->second].second = std::move(value);
            return;
        }
    } else {
        for (std::size_t i : unindexed_) {
            if (entries_[i].first == key) {
                entries_[i].second = std::move(value);
                return;
            }
        }
        unindexed_.push_back(entries_.size());
    }
    entries_.emplace_back(std::move(key), std::move(value));
}

// The pointer leads into entries_, and a later insert may invalidate it by growing the vector.
const YamlValue* YamlMapping::find(const YamlValue& key) const {
    if (auto form = key_form(key)) {
        auto at = index_.find(*form);
        return at == index_.end() ? nullptr : &entries_[at->second].second;
    }
    for (std::size_t i : unindexed_)
        if (entries_[i].first == key) return &entries_[i].second;
    return nullptr;
}

const YamlValue* YamlMapping::find(std::string_view key) const {
    // Builds the form that key_form gives a text, without making a YamlValue first; the two
    // prefixes must stay the same.
    std::string form = "t";
    form += key;
    auto at = index_.find(form);
    return at == index_.end() ? nullptr : &entries_[at->second].second;
}

}  // namespace platform
