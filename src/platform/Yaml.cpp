// The plain-data model of platform/Yaml and its text forms; the reader is in YamlReader.cpp.
#include <fmt/format.h>

#include <charconv>
#include <cmath>
#include <cstdlib>

#include "platform/PyRepr.hpp"
#include "platform/Yaml.hpp"

namespace platform {

namespace {

// A position without a source is dropped, and a source without a line gives "source: message".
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
    // The shortest scientific form is taken apart into digits and exponent, then laid out anew:
    // 1234.5 comes as "1.2345e+03", so the digits are "12345" and the exponent 3.
    auto end = std::to_chars(buf, buf + sizeof buf, x, std::chars_format::scientific).ptr;
    std::string_view sci(buf, end - buf);
    std::string sign = sci.front() == '-' ? "-" : "";
    if (!sign.empty()) sci.remove_prefix(1);
    auto e_at = sci.find('e');
    int exponent = std::atoi(std::string(sci.substr(e_at + 1)).c_str());
    std::string digits;
    for (char c : sci.substr(0, e_at))
        if (c != '.') digits += c;

    // 1e16 gives "1e+16" and 1.5e-7 gives "1.5e-07", with at least two exponent digits.
    if (exponent < -4 || exponent >= 16) {
        std::string mantissa = digits.substr(0, 1);
        if (digits.size() > 1) mantissa += "." + digits.substr(1);
        return fmt::format("{}{}e{}{:02d}", sign, mantissa, exponent < 0 ? '-' : '+',
                           std::abs(exponent));
    }
    // For 0.00012 the exponent is -4 and the digits "12", so three zeros go between the point and
    // the digits.
    if (exponent < 0) return sign + "0." + std::string(-exponent - 1, '0') + digits;
    auto int_len = static_cast<std::size_t>(exponent) + 1;
    // 1000.0 has the single digit "1" and exponent 3; it is padded to "1000", and the empty
    // fraction becomes "0".
    if (digits.size() < int_len) digits.append(int_len - digits.size(), '0');
    std::string fraction = digits.substr(int_len);
    return sign + digits.substr(0, int_len) + "." + (fraction.empty() ? "0" : fraction);
}

std::string timestamp_text(const YamlTimestamp& t) {
    std::string out = fmt::format("{:04d}-{:02d}-{:02d}", t.year, t.month, t.day);
    if (!t.has_time) return out;
    out += fmt::format(" {:02d}:{:02d}:{:02d}", t.hour, t.minute, t.second);
    if (t.microsecond) out += fmt::format(".{:06d}", t.microsecond);
    // The sign is written apart and the parts come from the absolute value, so -90 gives "-01:30".
    // A zero offset is still shown, as "+00:00"; only an absent one is left out.
    if (t.utc_offset_minutes) {
        int offset = *t.utc_offset_minutes;
        out += fmt::format("{}{:02d}:{:02d}", offset < 0 ? '-' : '+', std::abs(offset) / 60,
                           std::abs(offset) % 60);
    }
    return out;
}

// For -300 minutes, seconds is -18000 and the result "days=-1, seconds=68400". One borrowed day
// suffices only while the offset is shorter than a day.
std::string timezone_repr(int offset_minutes) {
    if (offset_minutes == 0) return "datetime.timezone.utc";
    // A timedelta keeps its seconds non-negative and carries the sign in its days.
    int seconds = offset_minutes * 60;
    std::string delta = seconds > 0 ? fmt::format("seconds={}", seconds)
                                    : fmt::format("days=-1, seconds={}", 86400 + seconds);
    return "datetime.timezone(datetime.timedelta(" + delta + "))";
}

std::string timestamp_repr(const YamlTimestamp& t) {
    if (!t.has_time) return fmt::format("datetime.date({}, {}, {})", t.year, t.month, t.day);
    std::vector<int> fields = {t.year, t.month, t.day, t.hour, t.minute, t.second, t.microsecond};
    // Drops a zero microsecond, then a zero second, so 10:30:00 ends at the minute. A zero second
    // stays when microseconds follow, since the fields are positional; hour and minute are kept
    // even when zero.
    for (int i = 0; i < 2 && fields.back() == 0; ++i) fields.pop_back();
    std::string out = fmt::format("datetime.datetime({}", fmt::join(fields, ", "));
    if (t.utc_offset_minutes) out += ", tzinfo=" + timezone_repr(*t.utc_offset_minutes);
    return out + ")";
}

bool is_number(const YamlValue& v) {
    return v.kind() == YamlKind::Bool || v.kind() == YamlKind::Int || v.kind() == YamlKind::Float;
}

// Keys compare as the classic loaders' dictionaries do: 1, 1.0 and true are one key.
bool same_key(const YamlValue& a, const YamlValue& b) {
    // Outside the numeric kinds, equality also demands the same kind, so the text "1" and the
    // integer 1 are different keys.
    if (!is_number(a) || !is_number(b)) return a == b;
    auto as_double = [](const YamlValue& v) {
        return v.kind() == YamlKind::Float ? v.as_float()
               : v.kind() == YamlKind::Int ? static_cast<double>(v.as_int())
                                           : (v.as_bool() ? 1.0 : 0.0);
    };
    // Doubles are used only when a float takes part; two integers are compared exactly, as doubles
    // would merge neighbours beyond 2^53. A NaN key equals nothing, itself included, so it is not
    // found again and each insert of one adds an entry.
    if (a.kind() == YamlKind::Float || b.kind() == YamlKind::Float)
        return as_double(a) == as_double(b);
    auto as_int = [](const YamlValue& v) {
        return v.kind() == YamlKind::Int ? v.as_int() : std::int64_t{v.as_bool()};
    };
    return as_int(a) == as_int(b);
}

[[noreturn]] void wrong_kind(YamlKind wanted, YamlKind found) {
    throw YamlError(fmt::format("expected {}, but found {}", kind_name(wanted), kind_name(found)));
}

}  // namespace

// The base is initialized before the members, so located() reads `source` before it is moved into
// `source_`.
YamlError::YamlError(const std::string& message, std::string source, int line, int column)
    : std::runtime_error(located(message, source, line, column)),
      source_(std::move(source)),
      line_(line),
      column_(column) {}

// The phrases carry their article to fit into "expected ..., but found ...".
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

// Collections sit behind shared pointers because they contain YamlValue themselves. Copies of a
// value share one collection, which is why it is const: a change through one copy would show in
// the others.
YamlValue::YamlValue(YamlSequence v) : data_(std::make_shared<const YamlSequence>(std::move(v))) {}
YamlValue::YamlValue(YamlMapping v) : data_(std::make_shared<const YamlMapping>(std::move(v))) {}

// In this and the other accessors the kind is checked first, so that a mismatch raises YamlError
// with readable names instead of the variant's own exception. Nothing is converted: as_float
// refuses an integer.
bool YamlValue::as_bool() const {
    if (kind() != YamlKind::Bool) wrong_kind(YamlKind::Bool, kind());
    return std::get<bool>(data_);
}

std::int64_t YamlValue::as_int() const {
    if (kind() != YamlKind::Int) wrong_kind(YamlKind::Int, kind());
    return std::get<std::int64_t>(data_);
}

double YamlValue::as_float() const {
    if (kind() != YamlKind::Float) wrong_kind(YamlKind::Float, kind());
    return std::get<double>(data_);
}

const std::string& YamlValue::as_text() const {
    if (kind() != YamlKind::Text) wrong_kind(YamlKind::Text, kind());
    return std::get<std::string>(data_);
}

const YamlBytes& YamlValue::as_binary() const {
    if (kind() != YamlKind::Binary) wrong_kind(YamlKind::Binary, kind());
    return std::get<YamlBytes>(data_);
}

const YamlTimestamp& YamlValue::as_timestamp() const {
    if (kind() != YamlKind::Timestamp) wrong_kind(YamlKind::Timestamp, kind());
    return std::get<YamlTimestamp>(data_);
}

// The reference stays valid as long as some value still shares the collection.
const YamlSequence& YamlValue::as_sequence() const {
    if (kind() != YamlKind::Sequence) wrong_kind(YamlKind::Sequence, kind());
    return *std::get<std::shared_ptr<const YamlSequence>>(data_);
}

const YamlMapping& YamlValue::as_mapping() const {
    if (kind() != YamlKind::Mapping) wrong_kind(YamlKind::Mapping, kind());
    return *std::get<std::shared_ptr<const YamlMapping>>(data_);
}

// Only texts and timestamps differ from repr; a text inside a collection is quoted, because the
// collection is printed by repr.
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
    switch (kind()) {
        case YamlKind::Null:
            return "None";
        case YamlKind::Bool:
            return as_bool() ? "True" : "False";
        case YamlKind::Int:
            return std::to_string(as_int());
        case YamlKind::Float:
            return float_text(as_float());
        case YamlKind::Text:
            return py_repr(as_text());
        case YamlKind::Binary:
            return py_bytes_repr(std::string_view(reinterpret_cast<const char*>(as_binary().data()),
                                                  as_binary().size()));
        case YamlKind::Timestamp:
            return timestamp_repr(as_timestamp());
        case YamlKind::Sequence: {
            std::vector<std::string> items;
            // Items print themselves by the same method, so nested collections recurse to their
            // full depth.
            for (const auto& item : as_sequence()) items.push_back(item.repr());
            return fmt::format("[{}]", fmt::join(items, ", "));
        }
        case YamlKind::Mapping: {
            std::vector<std::string> items;
            for (const auto& [key, value] : as_mapping())
                items.push_back(key.repr() + ": " + value.repr());
            // Doubled braces are fmt's escape for literal ones; the inner pair is the placeholder.
            return fmt::format("{{{}}}", fmt::join(items, ", "));
        }
    }
    return {};
}

// Stricter than same_key: the integer 1 and the float 1.0 differ here. Collections are compared by
// content, since comparing `data_` directly would only compare the pointers.
bool YamlValue::operator==(const YamlValue& other) const {
    if (kind() != other.kind()) return false;
    switch (kind()) {
        case YamlKind::Sequence:
            return as_sequence() == other.as_sequence();
        case YamlKind::Mapping:
            return as_mapping() == other.as_mapping();
        default:
            return data_ == other.data_;
    }
}

// Going through insert merges repeated keys: {1, "a"} followed by {true, "b"} leaves one entry,
// with key 1 and value "b".
YamlMapping::YamlMapping(std::initializer_list<Entry> entries) {
    for (const auto& [key, value] : entries) insert(key, value);
}

// Text keys are found through `text_keys_`, which maps each to its index in `entries_`; other keys
// need a scan of all entries. The indexes hold because entries are only appended or given a new
// value, and a removal or reordering would have to rebuild them.
void YamlMapping::insert(YamlValue key, YamlValue value) {
    if (key.is_text()) {
        // The index recorded is the place the new entry takes when it is appended below, so
        // nothing may be added in between. The map keeps its own copy of the text, which leaves
        // `key` free to be moved.
        auto [at, added] = text_keys_.emplace(key.as_text(), entries_.size());
        if (!added) {
            entries_[at->second].second = std::move(value);
            return;
        }
    } else {
        for (auto& entry : entries_) {
            if (same_key(entry.first, key)) {
                entry.second = std::move(value);
                return;
            }
        }
    }
    entries_.emplace_back(std::move(key), std::move(value));
}

// The pointer leads into `entries_`, so a later insert that adds an entry may invalidate it.
const YamlValue* YamlMapping::find(const YamlValue& key) const {
    if (key.is_text()) return find(std::string_view(key.as_text()));
    for (const auto& entry : entries_)
        if (same_key(entry.first, key)) return &entry.second;
    return nullptr;
}

// Looks among text keys only: "1" does not find an entry whose key is the integer 1.
const YamlValue* YamlMapping::find(std::string_view key) const {
    auto at = text_keys_.find(std::string(key));
    return at == text_keys_.end() ? nullptr : &entries_[at->second].second;
}

}  // namespace platform
