#pragma once
// A YAML reader: one whole document parsed into plain data. Mappings keep their keys in file
// order, scalars are typed by the YAML 1.1 rules, and only the standard types are built: a node
// tagged with any other type makes the read fail, so no object is ever constructed from a tag.
//
// Plain data for the collection types: `!!omap` and `!!pairs` become sequences of [key, value]
// sequences, `!!set` a mapping whose values are null.
#include <concepts>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <variant>
#include <vector>

namespace platform {

// A file that cannot be read, text that is not YAML, a refused tag, a value of the wrong kind.
class YamlError : public std::runtime_error {
  public:
    // `line` and `column` count from 1; 0 when the failure has no position.
    explicit YamlError(const std::string& message, std::string source = {}, int line = 0,
                       int column = 0);
    const std::string& source() const { return source_; }
    int line() const { return line_; }
    int column() const { return column_; }

  private:
    std::string source_;
    int line_;
    int column_;
};

// A date, or a date and time, optionally with a fixed offset from UTC.
struct YamlTimestamp {
    int year = 1, month = 1, day = 1;
    bool has_time = false;
    int hour = 0, minute = 0, second = 0, microsecond = 0;
    std::optional<int> utc_offset_minutes;  // none: a local time without zone

    bool operator==(const YamlTimestamp&) const = default;
};

using YamlBytes = std::vector<unsigned char>;

// An integer beyond 64 bits, kept exactly as its decimal text: an optional "-" and digits
// without leading zeros.
struct YamlBigInt {
    std::string decimal;
    bool operator==(const YamlBigInt&) const = default;
};

enum class YamlKind { Null, Bool, Int, Float, Text, Binary, Timestamp, Sequence, Mapping };

class YamlValue;
class YamlMapping;
using YamlSequence = std::vector<YamlValue>;

class YamlValue {
  public:
    YamlValue() = default;  // null
    YamlValue(bool v) : data_(v) {}
    template <std::integral T>
    requires(!std::same_as<T, bool>) YamlValue(T v) : data_(static_cast<std::int64_t>(v)) {}
    YamlValue(double v) : data_(v) {}
    YamlValue(std::string v);
    YamlValue(const char* v) : YamlValue(std::string(v)) {}
    YamlValue(YamlBytes v);
    YamlValue(YamlBigInt v);
    YamlValue(YamlTimestamp v) : data_(v) {}
    YamlValue(YamlSequence v);
    YamlValue(YamlMapping v);

    YamlKind kind() const;
    bool is_null() const { return kind() == YamlKind::Null; }
    bool is_text() const { return kind() == YamlKind::Text; }
    bool is_sequence() const { return kind() == YamlKind::Sequence; }
    bool is_mapping() const { return kind() == YamlKind::Mapping; }

    // Each fails with YamlError when the value is of another kind; as_int() also for an
    // integer beyond 64 bits.
    bool as_bool() const;
    std::int64_t as_int() const;
    // An integer of any size as its decimal text.
    std::string int_text() const;
    bool fits_int64() const;
    double as_float() const;
    const std::string& as_text() const;
    const YamlBytes& as_binary() const;
    const YamlTimestamp& as_timestamp() const;
    const YamlSequence& as_sequence() const;
    const YamlMapping& as_mapping() const;

    // The text form for messages, as the classic loaders' users print it: a text as itself,
    // 1.2 as "1.2", 1000.0 as "1000.0", true as "True", null as "None", dates as "2001-12-14",
    // collections as "[1, 'a']" and "{'k': None}". Apart from a text's own, no form is longer
    // than kReprLimit characters: a longer one is cut and ends in "...".
    std::string to_text() const;
    // The same, with texts quoted: the form used inside collections.
    std::string repr() const;
    static constexpr std::size_t kReprLimit = 300;

    bool operator==(const YamlValue& other) const;

  private:
    // Texts, bytes and collections are shared: a value met through many aliases and merges is
    // held once.
    std::variant<std::monostate, bool, std::int64_t, double, std::shared_ptr<const std::string>,
                 std::shared_ptr<const YamlBytes>, YamlTimestamp,
                 std::shared_ptr<const YamlSequence>, std::shared_ptr<const YamlMapping>,
                 std::shared_ptr<const YamlBigInt>>
        data_;
};

std::string_view kind_name(YamlKind kind);

// A mapping in key order of first appearance; a repeated key keeps its place and takes the
// later value. Keys are found by hashing; they compare as the classic loaders' dictionaries do
// (1, 1.0 and true are one key, and so are all NaNs). Equality compares the entries in order.
class YamlMapping {
  public:
    using Entry = std::pair<YamlValue, YamlValue>;

    YamlMapping() = default;
    YamlMapping(std::initializer_list<Entry> entries);

    void insert(YamlValue key, YamlValue value);
    const YamlValue* find(const YamlValue& key) const;
    // The entry whose key is the text `key`.
    const YamlValue* find(std::string_view key) const;
    const YamlValue* find(const char* key) const { return find(std::string_view(key)); }
    const YamlValue* find(const std::string& key) const { return find(std::string_view(key)); }
    bool contains(std::string_view key) const { return find(key) != nullptr; }

    std::size_t size() const { return entries_.size(); }
    bool empty() const { return entries_.empty(); }
    auto begin() const { return entries_.begin(); }
    auto end() const { return entries_.end(); }

    bool operator==(const YamlMapping& other) const { return entries_ == other.entries_; }

  private:
    std::vector<Entry> entries_;
    // Entry index by the key's canonical form; collection keys, which have none, are not here.
    std::unordered_map<std::string, std::size_t> index_;
    std::vector<std::size_t> unindexed_;
};

// Parses UTF-8 `text`; `source` names it in error messages. An empty document is null. More
// than one document fails.
YamlValue parse_yaml(std::string_view text, const std::string& source = "<text>");

// Reads a whole file in the system's text encoding (on Windows the active ANSI code page) and
// answers its document or, when `label` is given and not empty, the document's entry `label`;
// the document must then be a mapping that has it.
YamlValue read_yaml_file(const std::filesystem::path& file,
                         const std::optional<std::string>& label = std::nullopt);

}  // namespace platform
