/*
 * Feeds YAML text to the parser with GoogleTest and checks the values, their printed forms and the
 * errors that come back. Single values go through a helper that parses them as the one entry of a
 * mapping, and the result is compared with a tree put together by small builder functions. Failing
 * input goes through another helper that returns the caught error, so its source, line, column and
 * message can be examined. File tests write into a temporary directory and read back from there.
 * The tests share no data and depend on no order among themselves.
 */
#include "platform/Yaml.hpp"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <cmath>
#include <cstdlib>

#include "support/TempDir.hpp"

using namespace platform;

namespace platform {
// GoogleTest finds this overload by argument-dependent lookup, so it has to live in the namespace
// of YamlValue. Without it a failed comparison would not show the readable form; repr() is cut at
// a limit, so even a huge value prints briefly.
void PrintTo(const YamlValue& value, std::ostream* os) {
    *os << value.repr();
}
}  // namespace platform

namespace {

// The order of the entries matters, because mappings with the same entries in another order
// compare unequal.
YamlValue map(std::initializer_list<YamlMapping::Entry> entries) {
    return YamlMapping(entries);
}
YamlValue seq(std::initializer_list<YamlValue> items) {
    return YamlSequence(items);
}

// Leaves the time fields at their defaults, which makes a pure date. It prints as "2001-02-03",
// without a time of day.
YamlValue date(int y, int m, int d) {
    return YamlTimestamp{y, m, d};
}

// The offset is in minutes: -05:00 is -300 and +05:30 is 330. No offset and an offset of 0 are
// different values, the first for a time without a zone and the second for one written with "Z".
// The microseconds are a full count, so ".10" is 100000.
YamlValue date_time(int y, int m, int d, int hh, int mm, int ss, int us = 0,
                    std::optional<int> offset = std::nullopt) {
    return YamlTimestamp{y, m, d, true, hh, mm, ss, us, offset};
}

YamlValue bytes(std::string_view s) {
    return YamlBytes(s.begin(), s.end());
}

// The value of `key` in a one-entry document "v: <text>".
YamlValue scalar(const std::string& text) {
    // The prefix takes three columns, so the text under test begins at column 4.
    auto doc = parse_yaml("v: " + text);
    // The value is copied out before the document that owns it goes away. The pointer from find()
    // is used unchecked, which relies on the key "v" being there once the parse has succeeded.
    return *doc.as_mapping().find("v");
}

// The source name passed here is the one the error tests expect to see again. If nothing is
// thrown, the failure is recorded without ending the test, so a placeholder error has to be
// returned for the caller's further checks. Exceptions of other types pass through.
YamlError error_of(const std::string& text) {
    try {
        parse_yaml(text, "doc.yml");
    } catch (const YamlError& e) {
        return e;
    }
    ADD_FAILURE() << "no error for: " << text;
    return YamlError("none");
}

}  // namespace

TEST(YamlScalars, PlainScalarsAreTypedByTheYaml11Rules) {
    struct Case {
        std::string text;
        YamlValue expected;
    };
    // Text that matches no form exactly stays text: "08" is no octal number, and "1e3" lacks both
    // the point and the exponent sign. Colons separate digits of base 60, so "1:20" is 1*60 + 20 =
    // 80 and "190:20:30.15" is 190*3600 + 20*60 + 30.15 = 685230.15. A leading 0 means octal, so
    // "0755" is 7*64 + 5*8 + 5 = 493.
    const Case cases[] = {
        // null
        {"~", {}},
        {"null", {}},
        {"Null", {}},
        {"NULL", {}},
        {"", {}},
        {"nULL", "nULL"},
        // booleans in their three casings, and words that only look like them
        {"yes", true},
        {"Yes", true},
        {"YES", true},
        {"no", false},
        {"No", false},
        {"NO", false},
        {"true", true},
        {"True", true},
        {"TRUE", true},
        {"false", false},
        {"FALSE", false},
        {"on", true},
        {"On", true},
        {"ON", true},
        {"off", false},
        {"Off", false},
        {"OFF", false},
        {"y", "y"},
        {"n", "n"},
        {"tRUE", "tRUE"},
        {"yES", "yES"},
        // integers
        {"0", 0},
        {"-0", 0},
        {"12", 12},
        {"+12", 12},
        {"-12", -12},
        {"1_000", 1000},
        {"0b1010", 10},
        {"-0b1_0", -2},
        {"0x1F", 31},
        {"0x_1f", 31},
        {"0755", 493},
        {"0_7", 7},
        {"08", "08"},
        {"1:20", 80},
        {"-1:00:01", -3601},
        {"0o17", "0o17"},
        {"9223372036854775807", INT64_MAX},
        {"-9223372036854775808", INT64_MIN},
        // floats
        {"1.2", 1.2},
        {"1.2.0", "1.2.0"},
        {".5", 0.5},
        {"-.5", "-.5"},
        {"1.", 1.0},
        {"1_000.5", 1000.5},
        {"1.0e+3", 1000.0},
        {"1.5E-2", 0.015},
        {"1e3", "1e3"},
        {"1.0e3", "1.0e3"},
        {".inf", HUGE_VAL},
        {"-.Inf", -HUGE_VAL},
        {"+.INF", HUGE_VAL},
        {"1:30.5", 90.5},
        {"190:20:30.15", 685230.15},
        // Each power of 60 is the double nearest to it, not a product of rounded ones.
        {"1:0:48:44:31:9:16:58:47:5:10:42:39:31:11:36:34:33:19:46:17:22:53:38:59:35:12:4.764",
         1.0373478564928503e+48},
        {"-1:11:40:1:21:42:42:49:3:32:50:59:12:31:29:11:11:36:11:54:6:9.2", -2.620260713139121e+37},
        // timestamps
        {"2001-12-14", date(2001, 12, 14)},
        {"2001-12-14t21:59:43.10-05:00", date_time(2001, 12, 14, 21, 59, 43, 100000, -300)},
        {"2001-12-14 21:59:43.10", date_time(2001, 12, 14, 21, 59, 43, 100000)},
        {"2001-12-15 2:59:43Z", date_time(2001, 12, 15, 2, 59, 43, 0, 0)},
        {"2001-12-14 21:59:43 +5", date_time(2001, 12, 14, 21, 59, 43, 0, 300)},
        {"2001-12-14T21:59:43.1234567+05:30", date_time(2001, 12, 14, 21, 59, 43, 123456, 330)},
        {"2002-1-1", "2002-1-1"},
        // merge and value indicators outside a key's place, and other texts
        {"<<", "<<"},
        {"=", "="},
        {"hello world", "hello world"},
        {"1.2.3-beta", "1.2.3-beta"},
    };
    for (const auto& c : cases) EXPECT_EQ(scalar(c.text), c.expected) << "v: " << c.text;
    // As a double, NaN is unequal even to itself, so these spellings are checked by isnan or by
    // kind instead of by a row in the table.
    EXPECT_TRUE(std::isnan(scalar(".nan").as_float()));
    EXPECT_TRUE(std::isnan(scalar(".NaN").as_float()));
    EXPECT_EQ(scalar(".NAN").kind(), YamlKind::Float);
}

TEST(YamlScalars, QuotedAndBlockScalarsAreTexts) {
    // Quotes and block styles switch off the typing of plain text. "|" keeps line breaks, ">"
    // folds a single one into a space, and "-" drops the last one. The final row gives its length
    // of 9 explicitly, because a string built from the bare literal would stop before the trailing
    // NUL.
    const std::pair<std::string, YamlValue> cases[] = {
        {"v: '12'", "12"},
        {"v: \"1.2\"", "1.2"},
        {"v: 'yes'", "yes"},
        {"v: ''", ""},
        {"v: \"~\"", "~"},
        {"v: ! \"12\"", "12"},
        {"v: |\n  12\n", "12\n"},
        {"v: >-\n  true\n", "true"},
        {"v: |\n  a\n  b\n", "a\nb\n"},
        {"v: >\n  a\n  b\n", "a b\n"},
        {"v: \"tab\\there\\0\"", std::string("tab\there\0", 9)},
    };
    for (const auto& [text, expected] : cases)
        EXPECT_EQ(*parse_yaml(text).as_mapping().find("v"), expected) << text;
}

TEST(YamlScalars, StandardTagsAreHonoured) {
    // A tag accepts more spellings than plain typing does: "1e3" and "2001-1-2" are text when
    // plain but convert under !!float and !!timestamp. A lone "!" before plain 12 still gives a
    // number. !!omap and !!pairs become sequences of two-element sequences, which lets !!pairs
    // keep a repeated key, while !!set becomes a mapping with null values.
    const std::pair<std::string, YamlValue> cases[] = {
        {"!!str 12", "12"},
        {"!!str", ""},
        {"!!int \"12\"", 12},
        {"!!float 1", 1.0},
        {"!!float '1e3'", 1000.0},
        {"!!bool 'On'", true},
        {"!!null whatever", {}},
        {"!!timestamp '2001-1-2'", date(2001, 1, 2)},
        {"!!binary aGk=", bytes("hi")},
        {"!!binary |\n  R0lG\n  ODlh\n", bytes("GIF89a")},
        {"!<tag:yaml.org,2002:int> '7'", 7},
        {"! 12", 12},
        {"!!map {a: 1}", map({{"a", 1}})},
        {"!!seq [1, a]", seq({1, "a"})},
        {"!!omap [b: 1, a: 2]", seq({seq({"b", 1}), seq({"a", 2})})},
        {"!!pairs [a: 1, a: 2]", seq({seq({"a", 1}), seq({"a", 2})})},
        {"!!set {b, a}", map({{"b", {}}, {"a", {}}})},
    };
    for (const auto& [text, expected] : cases) EXPECT_EQ(scalar(text), expected) << text;
}

TEST(YamlScalars, ATaggedValueThatDoesNotFitItsTagFails) {
    // Some rows have the right shape but an impossible value, such as 29 February in 2001, which
    // is no leap year, or hour 24. "YQ" lacks its base64 padding. The last two rows carry no tag:
    // they look like integers but have no digit once the underscores are gone, and they fail
    // instead of falling back to text.
    for (const char* text :
         {"!!int abc", "!!int 1.5", "!!float abc", "!!bool maybe", "!!timestamp yesterday",
          "!!timestamp 2001-02-29", "!!timestamp '2001-01-01 24:00:00'", "!!binary 'YQ'",
          "!!binary 'a*b='", "!!int [1]", "!!map [1]", "!!seq {a: 1}", "!!omap {a: 1}",
          "!!omap [[1]]", "!!omap [{a: 1, b: 2}]", "0b_", "-0x__"}) {
        auto e = error_of(std::string("v: ") + text);
        EXPECT_EQ(e.line(), 1) << text;
        // Column 4 is the first one after "v: ", so the error must point at the value and not at
        // its key.
        EXPECT_GE(e.column(), 4) << text;
    }
}

TEST(YamlScalars, IntegersBeyond64BitsKeepTheirExactValue) {
    // The rows sit just outside the 64-bit range or well beyond it. 0x8000000000000000 is 2^63,
    // one more than INT64_MAX. In base 60, a 1 followed by eleven zeros is 60^11 =
    // 36279705600000000000, and "123456789012345678901:30" is the first number times 60 plus 30.
    const std::pair<std::string, std::string> cases[] = {
        {"123456789012345678901", "123456789012345678901"},
        {"-123_456_789_012_345_678_901", "-123456789012345678901"},
        {"9223372036854775808", "9223372036854775808"},
        {"-9223372036854775809", "-9223372036854775809"},
        {"0x8000000000000000", "9223372036854775808"},
        {"0x1_0000_0000_0000_0000", "18446744073709551616"},
        {"0b1" + std::string(64, '0'), "18446744073709551616"},
        {"02000000000000000000000", "18446744073709551616"},
        {"1:0:0:0:0:0:0:0:0:0:0:0", "36279705600000000000"},
        {"123456789012345678901:30", "7407407340740740734090"},
    };
    for (const auto& [text, decimal] : cases) {
        YamlValue v = scalar(text);
        ASSERT_EQ(v.kind(), YamlKind::Int) << text;
        EXPECT_FALSE(v.fits_int64()) << text;
        EXPECT_EQ(v.int_text(), decimal) << text;
        EXPECT_EQ(v.repr(), decimal) << text;
        // A value that does not fit throws here instead of being cut to 64 bits; its digits remain
        // available from int_text().
        EXPECT_THROW(v.as_int(), YamlError) << text;
    }
    // Within 64 bits an integer is a plain one, however it was written.
    EXPECT_EQ(scalar("-0x8000000000000000"), YamlValue(INT64_MIN));
    // Equality goes by the number and not by how it was built, so a big integer that fits 64 bits
    // equals the plain one.
    EXPECT_EQ(YamlValue(YamlBigInt{"-9223372036854775808"}), YamlValue(INT64_MIN));
    EXPECT_EQ(scalar("0x1_0000_0000_0000_0000"), YamlValue(YamlBigInt{"18446744073709551616"}));
    // The other values of the document are read as ever.
    auto doc = parse_yaml("build: 123456789012345678901\ntool_ver: [{Windows: '1.0.1'}]\n");
    EXPECT_EQ(*doc.as_mapping().find("tool_ver"), seq({map({{"Windows", "1.0.1"}})}));
}

TEST(YamlScalars, FloatsOutOfRangeBecomeInfinityOrZero) {
    // Overflow and underflow are no errors. "0.00001e-320" is 1e-325, less than half the smallest
    // subnormal double, so it rounds to zero. The exponent 99999999999999 does not even fit a
    // 32-bit int.
    const std::pair<std::string, double> cases[] = {
        {"1.0e+400", HUGE_VAL},  {"-1.0e+400", -HUGE_VAL},   {"1.0e-400", 0.0},
        {"-1.0e-400", -0.0},     {"0.00001e-320", 0.0},      {"123.4e+99999999999999", HUGE_VAL},
        {"1" + std::string(400, '0') + ".5", HUGE_VAL},       {"0." + std::string(400, '0') + "1", 0.0},
        {"1" + std::string(400, '0') + ":30.5", HUGE_VAL},
    };
    for (const auto& [text, expected] : cases) {
        YamlValue v = scalar(text);
        ASSERT_EQ(v.kind(), YamlKind::Float) << text;
        EXPECT_EQ(v.as_float(), expected) << text;
        // -0.0 == 0.0 holds, so the comparison above cannot tell whether the sign of an
        // underflowed negative number was kept.
        EXPECT_EQ(std::signbit(v.as_float()), std::signbit(expected)) << text;
    }
}

namespace {

// `digits` (most significant first, each below `base`) as a decimal text, by the schoolbook.
std::string naive_decimal(const std::vector<int>& digits, int base) {
    // For each digit d the number so far becomes number * base + d, worked out on decimal digits.
    // With {1, 30} in base 60 it goes from 0 to 1, then 1*60 + 30 = 90 is stored as {0, 9} and
    // read backwards as "90".
    std::vector<int> out{0};  // least significant first
    for (int d : digits) {
        int carry = d;
        // The carry stays below the base, since (9 * base + base - 1) / 10 is less than base. For
        // the bases used here v therefore stays under 600, far from overflow.
        for (int& x : out) {
            int v = x * base + carry;
            x = v % 10;
            carry = v / 10;
        }
        // The carry left over can have two decimal digits, so one push would not do: 9*60 + 59 =
        // 599 leaves a 9 in place and a carry of 59, which adds 9 and then 5.
        for (; carry; carry /= 10) out.push_back(carry % 10);
    }
    while (out.size() > 1 && out.back() == 0) out.pop_back();
    std::string text;
    for (auto d = out.rbegin(); d != out.rend(); ++d) text += static_cast<char>('0' + *d);
    return text;
}

}  // namespace

TEST(YamlScalars, LongIntegersInEveryBaseHaveTheirExactDecimalValue) {
    // A fixed seed gives the same digits on each run with the same C library, so a failure can be
    // repeated.
    std::srand(7);
    for (int base : {2, 8, 16, 60}) {
        // The first digit is at least 1, so the number really has 3000 digits in its base.
        std::vector<int> digits{1 + std::rand() % (base - 1)};
        while (digits.size() < 3000) digits.push_back(std::rand() % base);
        // Base 60 has no prefix; its colons mark it. For octal the prefix is the leading zero
        // itself.
        std::string text = base == 2 ? "0b" : base == 16 ? "0x" : base == 8 ? "0" : "";
        for (std::size_t i = 0; i < digits.size(); ++i) {
            if (base == 60) {
                // A base 60 digit is written in decimal without padding, so {1, 5} becomes "1:5".
                text += (i ? ":" : "") + std::to_string(digits[i]);
            } else {
                text += "0123456789abcdef"[digits[i]];
            }
        }
        EXPECT_EQ(scalar(text).int_text(), naive_decimal(digits, base)) << "base " << base;
    }
}

TEST(YamlScalars, MegabytePlainScalarsOfEveryShapeAreRead) {
    // Inputs of this length show up any step that recurses per character or takes quadratic time,
    // which short samples would not.
    const std::size_t n = 3'000'000;
    const std::string digits(n, '7'), blanks(n, ' ');

    EXPECT_EQ(scalar(std::string(27'000, '1') + "abc"), YamlValue(std::string(27'000, '1') + "abc"));
    EXPECT_EQ(scalar(digits).int_text(), digits);
    EXPECT_EQ(scalar(digits + "x"), YamlValue(digits + "x"));
    // Only the nearest double is left of three million digits, hence the short expected number.
    EXPECT_EQ(scalar("1." + digits), YamlValue(1.7777777777777777));
    EXPECT_EQ(scalar("1_" + digits + ".5e+3"), YamlValue(HUGE_VAL));
    EXPECT_EQ(scalar("0." + std::string(n, '0') + "1"), YamlValue(0.0));
    EXPECT_EQ(scalar("." + digits), YamlValue(0.7777777777777778));

    EXPECT_EQ(scalar("2001-12-14 21:59:43.10" + blanks + "Z"),
              date_time(2001, 12, 14, 21, 59, 43, 100000, 0));
    EXPECT_EQ(scalar("2001-12-14" + blanks + "21:59:43"), date_time(2001, 12, 14, 21, 59, 43));
    // Digits of the fraction after the sixth are cut off, not rounded: rounding would give 777778.
    EXPECT_EQ(scalar("2001-12-14 21:59:43." + digits), date_time(2001, 12, 14, 21, 59, 43, 777777));
    // One stray character at the end turns the whole scalar into text, with the long run of blanks
    // inside it kept.
    EXPECT_EQ(scalar("2001-12-14 21:59:43" + blanks + "x"),
              YamlValue("2001-12-14 21:59:43" + blanks + "x"));

    // 1:00:00:...:00 is 60^k: 6^k followed by k zeros.
    const std::size_t k = 1'000'000;
    // The expected value would be too long to spell out, so its size and its tail are checked.
    // With k = 2 the value is 3600: floor(2 * log10(60)) + 1 = 4 digits, and the last three are
    // "600". The digit before the zeros is 6 for any k above 0, since powers of 6 end in 6.
    std::string sexagesimal = "1";
    for (std::size_t i = 0; i < k; ++i) sexagesimal += ":00";
    std::string value = scalar(sexagesimal).int_text();
    EXPECT_EQ(value.size(), static_cast<std::size_t>(std::floor(k * std::log10(60.0))) + 1);
    EXPECT_EQ(value.substr(value.size() - k - 1), "6" + std::string(k, '0'));
    // As the classic loaders sum it: 0 times a base grown to infinity is NaN.
    EXPECT_TRUE(std::isnan(scalar(sexagesimal + ".5").as_float()));
    // 61 is no digit of base 60, so the million valid parts before it do not make this a number.
    EXPECT_EQ(scalar(sexagesimal + ":61"), YamlValue(sexagesimal + ":61"));
}

TEST(YamlText, TheFormOfAValueIsBounded) {
    // Expanded, the last level would hold 2^40 leaves.
    std::string doc = "l0: &l0 [x, y]\n";
    // Each level refers twice to the one before, so the text grows by one line while the printed
    // form would double.
    for (int i = 1; i <= 40; ++i)
        doc += "l" + std::to_string(i) + ": &l" + std::to_string(i) + " [*l" +
               std::to_string(i - 1) + ", *l" + std::to_string(i - 1) + "]\n";
    YamlValue nest = *parse_yaml(doc).as_mapping().find("l40");
    const std::size_t limit = YamlValue::kReprLimit;
    // The samples cover a nest, a text, a big integer, bytes and a sequence holding characters of
    // two bytes each in UTF-8. The allowance of 3 is for the "..." that marks a cut.
    for (const YamlValue& v :
         {nest, YamlValue(std::string(100'000, 'a')), YamlValue(YamlBigInt{std::string(5000, '9')}),
          YamlValue(YamlBytes(5000, 'b')), seq({[] {
              std::string accents;
              for (int i = 0; i < 1000; ++i) accents += "\u00e9";
              return accents;
          }()})}) {
        std::string text = v.repr();
        EXPECT_LE(text.size(), limit + 3);
        EXPECT_TRUE(text.ends_with("...")) << text;
        // Texts are left out because to_text() gives a text without the quotes that repr() puts
        // around it.
        if (!v.is_text()) {
            EXPECT_EQ(v.to_text(), text);
        }
    }
    // Levels l40 down to l0 open 41 brackets before the first leaf.
    EXPECT_TRUE(nest.repr().starts_with(std::string(41, '[') + "'x', 'y'], ['x', 'y']], "))
        << nest.repr();
    // The two quotes count towards the limit. With limit - 2 letters the form fits exactly and
    // stays whole; one letter more would need limit + 1, so the closing quote is lost and the dots
    // follow.
    EXPECT_EQ(YamlValue(std::string(limit - 2, 'a')).repr(), "'" + std::string(limit - 2, 'a') + "'");
    EXPECT_EQ(YamlValue(std::string(limit - 1, 'a')).repr(), "'" + std::string(limit - 1, 'a') + "...");
}

TEST(YamlStructure, MergesThatCopyTooMuchMakeTheReadFail) {
    // 300 mappings each merging one of 1000 entries: 300,000 copies from 20 kilobytes.
    std::string wide = "base: &base {";
    for (int i = 0; i < 1000; ++i) wide += fmt::format("{}k{}: 0", i ? ", " : "", i);
    wide += "}\n";
    // Doubled braces are how fmt writes a literal one, so the first line reads "m0: {<<: *base,
    // own: 0}".
    for (int i = 0; i < 300; ++i) wide += fmt::format("m{}: {{<<: *base, own: {}}}\n", i, i);
    auto e = error_of(wide);
    EXPECT_NE(std::string(e.what()).find("merge keys"), std::string::npos) << e.what();
    EXPECT_GT(e.line(), 1);

    // Each mapping merges the one before it: n^2/2 entries, and as deep as the chain.
    std::string chain = "m0: &m0 {k0: 0}\n";
    for (int i = 1; i < 4000; ++i)
        chain += fmt::format("m{}: &m{} {{<<: *m{}, k{}: {}}}\n", i, i, i - 1, i, i);
    EXPECT_GT(error_of(chain).line(), 1);

    // Fewer copies are read.
    std::string small = "m0: &m0 {k0: 0}\n";
    // Mapping i copies the i entries of the one before it, which makes 1 + 2 + ... + 99 = 4950
    // copies in total. The last mapping ends up with k0 to k99.
    for (int i = 1; i < 100; ++i)
        small += fmt::format("m{}: &m{} {{<<: *m{}, k{}: {}}}\n", i, i, i - 1, i, i);
    EXPECT_EQ(parse_yaml(small).as_mapping().find("m99")->as_mapping().size(), 100u);
}

TEST(YamlStructure, KeysOfEveryKindAreFoundByValue) {
    std::string doc;
    // With this many keys, a search through all earlier entries for each new one would take
    // billions of comparisons.
    for (int i = 0; i < 200'000; ++i) doc += std::to_string(i) + ": " + std::to_string(i) + "\n";
    auto many = parse_yaml(doc);
    EXPECT_EQ(many.as_mapping().size(), 200'000u);
    EXPECT_EQ(*many.as_mapping().find(YamlValue(199'999)), YamlValue(199'999));
    EXPECT_EQ(*many.as_mapping().find(YamlValue(5.0)), YamlValue(5));

    // Eight lines make four keys. The first three are 2^70 as decimal, hexadecimal and float.
    // 21:59:43-05:00 is the same instant as 02:59:43Z on the next day, so those two are one key,
    // while the same clock time without a zone is a key of its own. In each group the last value
    // stays.
    auto mixed = parse_yaml(
        "1180591620717411303424: big\n0x400000000000000000: same\n1.180591620717411303424e+21: "
        "float\n2001-12-14 21:59:43-05:00: a\n2001-12-15 02:59:43Z: b\n2001-12-15 02:59:43: c\n"
        ".nan: x\n.nan: y\n");
    const auto& m = mixed.as_mapping();
    EXPECT_EQ(m.size(), 4u);
    EXPECT_EQ(*m.find(YamlValue(YamlBigInt{"1180591620717411303424"})), YamlValue("float"));
    EXPECT_EQ(*m.find(YamlValue(std::ldexp(1.0, 70))), YamlValue("float"));
    EXPECT_EQ(*m.find(YamlValue(date_time(2001, 12, 15, 2, 59, 43, 0, 0))), YamlValue("b"));
    // Every ".nan" is one key, as the classic loaders read them.
    EXPECT_EQ(*m.find(YamlValue(std::nan(""))), YamlValue("y"));
}

TEST(YamlStructure, MappingsKeepFileOrderAndTheLastValueOfARepeatedKey) {
    auto doc = parse_yaml("b: 1\na: 2\nc: 3\na: 4\n");
    // A repeated key takes the new value but keeps its first place, so "a" stays between "b" and
    // "c".
    EXPECT_EQ(doc, map({{"b", 1}, {"a", 4}, {"c", 3}}));
    EXPECT_NE(doc, map({{"a", 4}, {"b", 1}, {"c", 3}}));
}

TEST(YamlStructure, KeysAreScalarsOfAnyTypeAndEqualNumbersAreOneKey) {
    auto doc = parse_yaml("1: a\n1.0: b\ntrue: c\n~: d\n1.5: e\n2001-01-01: f\n'1': g\n");
    // 1, 1.0 and true count as one key, which keeps the first spelling and the last value, "c".
    // The quoted '1' is text and stays apart.
    EXPECT_EQ(doc, map({{1, "c"}, {{}, "d"}, {1.5, "e"}, {date(2001, 1, 1), "f"}, {"1", "g"}}));
    // Sequences and mappings are refused as keys, and the error gives the position of the key.
    EXPECT_EQ(error_of("a: 1\n? [x]\n: 2\n").line(), 2);
    EXPECT_EQ(error_of("{a: 1}: 2\n").column(), 1);
}

TEST(YamlStructure, AnchorsAndAliasesShareOneValue) {
    EXPECT_EQ(parse_yaml("a: &x [1, {k: v}]\nb: *x\n"),
              map({{"a", seq({1, map({{"k", "v"}})})}, {"b", seq({1, map({{"k", "v"}})})}}));
    // An anchor name may be defined again; an alias takes the latest definition before it.
    EXPECT_EQ(parse_yaml("- &a 1\n- &a 2\n- *a\n"), seq({1, 2, 2}));

    auto undefined = error_of("a: 1\nb: *nope\n");
    EXPECT_EQ(undefined.line(), 2);
    EXPECT_EQ(undefined.column(), 4);
    // An anchor cannot be used inside its own node, so no value can contain itself. The alias
    // stands at column 8.
    EXPECT_EQ(error_of("&a [1, *a]").column(), 8);
}

TEST(YamlStructure, AliasesAreNeverExpandedIntoCopies) {
    // Expanded, the last level would hold 2^60 leaves.
    std::string doc = "l0: &l0 [x, y]\n";
    for (int i = 1; i <= 60; ++i)
        doc += "l" + std::to_string(i) + ": &l" + std::to_string(i) + " [*l" +
               std::to_string(i - 1) + ", *l" + std::to_string(i - 1) + "]\n";
    auto value = parse_yaml(doc);
    const YamlValue* top = value.as_mapping().find("l60");
    // Stops the test here if the key is missing, because the next line follows the pointer.
    ASSERT_NE(top, nullptr);
    EXPECT_EQ(top->as_sequence().size(), 2u);
}

TEST(YamlStructure, MergeKeysLayInOtherMappingsUnderTheOwnEntries) {
    const std::string base = "b: &b {x: 1, y: 2}\nm: &m {y: 3, z: 4}\n";
    // Merged entries come first and own ones are laid over them: a key already there changes its
    // value in place, and a new key goes to the end, so {w: 0, <<: *m, z: 5} gives y, z, w. A list
    // is laid from its last mapping to its first, which is why [*b, *m] starts with the keys of m
    // but takes y from b. A quoted '<<' is an ordinary key.
    const std::pair<std::string, YamlValue> cases[] = {
        {"v: {<<: *b, y: 9}", map({{"x", 1}, {"y", 9}})},
        {"v: {w: 0, <<: *m, z: 5}", map({{"y", 3}, {"z", 5}, {"w", 0}})},
        // Of several, the first given wins.
        {"v: {<<: [*b, *m]}", map({{"y", 2}, {"z", 4}, {"x", 1}})},
        {"v: {<<: {a: 1}, <<: *b}", map({{"a", 1}, {"x", 1}, {"y", 2}})},
        {"v: {'<<': *b}", map({{"<<", map({{"x", 1}, {"y", 2}})}})},
        {"v: {!!merge <<: *b}", map({{"x", 1}, {"y", 2}})},
        {"c: &c {<<: *b, q: 0}\nv: {<<: *c}", map({{"x", 1}, {"y", 2}, {"q", 0}})},
    };
    for (const auto& [text, expected] : cases)
        EXPECT_EQ(*parse_yaml(base + text).as_mapping().find("v"), expected) << text;

    EXPECT_EQ(error_of(base + "v: {<<: 1}").line(), 3);
    EXPECT_EQ(error_of(base + "v: {<<: [*b, 1]}").column(), 14);
}

TEST(YamlTags, AnyOtherTagMakesTheReadFail) {
    // The rows reach foreign tags by the "!!" shorthand, a local "!", the full "!<...>" form and a
    // handle declared with %TAG. The type is refused wherever the tag stands, be it on a mapping,
    // a scalar or an item of a sequence.
    for (const char* text :
         {"v: !!python/object:os.system {}\n", "v: !custom 1\n", "v: !!python/name:os.system\n",
          "- ok\n- !<tag:example.com,2000:x> 1\n",
          "%TAG !e! tag:example.com,2000:\n---\nv: !e!thing 1\n", "v: !!value =\n",
          "v: !!python/tuple [1]\n"}) {
        auto e = error_of(text);
        EXPECT_NE(std::string(e.what()).find("only the standard YAML types"), std::string::npos)
            << text << ": " << e.what();
        EXPECT_GT(e.line(), 0) << text;
    }
}

TEST(YamlErrors, SyntaxErrorsNameTheSourceLineAndColumn) {
    struct Case {
        std::string text;
        int line, column;
    };
    // An unclosed bracket or quote is reported where the input ends, on the line after the last
    // break. For "  bad: x" the position is that of the colon, column 6. A second document in the
    // same text is an error at its "---".
    const Case cases[] = {
        {"a: 1\nb: [1, 2\n", 3, 1}, {"key: value\n  bad: x\n", 2, 6}, {"a: 'open\n", 2, 1},
        {"a:\n\t- 1\n", 2, 1},      {"a: 1\n--- 2\n", 2, 1},
    };
    for (const auto& c : cases) {
        auto e = error_of(c.text);
        EXPECT_EQ(e.source(), "doc.yml") << c.text;
        EXPECT_EQ(e.line(), c.line) << c.text << ": " << e.what();
        EXPECT_EQ(e.column(), c.column) << c.text << ": " << e.what();
        EXPECT_TRUE(std::string(e.what()).starts_with("doc.yml, line " + std::to_string(c.line) +
                                                      ", column " + std::to_string(c.column) +
                                                      ": "))
            << e.what();
    }
}

TEST(YamlErrors, TextThatIsNotUtf8FailsWithItsPosition) {
    // In UTF-8 the byte 0xE9 opens a sequence of three bytes, but a line break follows it. The
    // byte itself is at column 7.
    auto e = error_of("a: 1\nb: caf\xe9\n");
    EXPECT_EQ(e.line(), 2);
    EXPECT_EQ(e.column(), 7);
}

TEST(YamlErrors, HostileNestingFailsInsteadOfExhaustingTheStack) {
    auto e = error_of(std::string(100000, '[') + std::string(100000, ']'));
    EXPECT_NE(std::string(e.what()).find("nested too deeply"), std::string::npos) << e.what();
}

namespace {

// Anchors that each nest 200 levels around the one before them.
std::string stacked_aliases(int anchors) {
    // Each line nests only 200 brackets, but the alias in the middle brings along the depth of the
    // one before: 200, 400, 600 and so on.
    std::string doc;
    for (int a = 0; a < anchors; ++a) {
        doc += "a" + std::to_string(a) + ": &a" + std::to_string(a) + " " +
               std::string(200, '[') + (a ? "*a" + std::to_string(a - 1) : "x") +
               std::string(200, ']') + "\n";
    }
    return doc;
}

}  // namespace

TEST(YamlErrors, AliasesThatStackNestingWithinTheLimitAreRead) {
    // Two anchors reach 400 nested sequences, which is still within the limit. Printing the value
    // then has to walk down the same depth.
    YamlValue two = parse_yaml(stacked_aliases(2));
    EXPECT_LE(two.repr().size(), YamlValue::kReprLimit + 3);
}

TEST(YamlErrors, AFailureDeepInsideTheDocumentIsReported) {
    // The faulty scalar follows the opening brackets directly, so its column is depth + 1. The
    // error has to come out through all the open levels unchanged.
    for (int depth : {100, 300, 450, 499}) {
        auto e = error_of(std::string(depth, '[') + "!!int abc" + std::string(depth, ']'));
        EXPECT_EQ(e.column(), depth + 1) << depth;
    }
}

TEST(YamlErrors, AliasesThatStackNestingBeyondTheLimitFail) {
    // With 3 anchors the depth is 600, over the limit although no single line comes near it. The
    // limit thus counts nesting through aliases too.
    for (int anchors : {3, 200}) {
        auto e = error_of(stacked_aliases(anchors));
        EXPECT_NE(std::string(e.what()).find("nested too deeply"), std::string::npos) << e.what();
    }
}

TEST(YamlText, ValuesHaveTheTextFormOfTheClassicLoaders) {
    // A float prints the fewest digits that read back as the same double, with at least one after
    // the point unless an exponent is used, so 1.10 loses its zero. Values inside a sequence or
    // mapping take their repr form: texts gain quotes, double ones if they contain a single quote,
    // and a date becomes datetime.date(...).
    const std::pair<YamlValue, std::string> cases[] = {
        {1.2, "1.2"},
        {1.10, "1.1"},
        {1000.0, "1000.0"},
        {-0.0, "-0.0"},
        {1e16, "1e+16"},
        {1.5e-5, "1.5e-05"},
        {0.0001, "0.0001"},
        {0.1 + 0.2, "0.30000000000000004"},
        {HUGE_VAL, "inf"},
        {-HUGE_VAL, "-inf"},
        {std::nan(""), "nan"},
        {true, "True"},
        {false, "False"},
        {{}, "None"},
        {-42, "-42"},
        {"a 'text'", "a 'text'"},
        {date(2001, 2, 3), "2001-02-03"},
        {date_time(2001, 12, 14, 21, 59, 43, 100000, -300), "2001-12-14 21:59:43.100000-05:00"},
        {date_time(2001, 12, 15, 2, 59, 43, 0, 0), "2001-12-15 02:59:43+00:00"},
        {date_time(2001, 12, 14, 21, 59, 43), "2001-12-14 21:59:43"},
        {bytes("a'\n\xff"), "b\"a'\\n\\xff\""},
        {seq({1, "a", {}, 2.5, seq({})}), "[1, 'a', None, 2.5, []]"},
        {map({{"k", "it's"}, {1, true}}), "{'k': \"it's\", 1: True}"},
        {seq({date(2001, 2, 3)}), "[datetime.date(2001, 2, 3)]"},
    };
    for (const auto& [value, text] : cases) EXPECT_EQ(value.to_text(), text);
}

TEST(YamlText, AccessorsOfAnotherKindFail) {
    YamlValue number = parse_yaml("1.2");
    EXPECT_EQ(number.as_float(), 1.2);
    EXPECT_THROW(number.as_text(), YamlError);
    EXPECT_THROW(number.as_mapping(), YamlError);
    EXPECT_THROW(YamlValue("x").as_int(), YamlError);
}

TEST(YamlFiles, EmptyDocumentsAreNone) {
    testsupport::TempDir dir;
    // The last text is a UTF-8 byte order mark alone, which counts as no content.
    for (const char* text : {"", "# only a comment\n", "---\n", "\xEF\xBB\xBF"}) {
        testsupport::write_file(dir / "e.yml", text);
        EXPECT_TRUE(read_yaml_file(dir / "e.yml").is_null()) << text;
    }
}

TEST(YamlFiles, AFileIsReadWholeWithItsName) {
    testsupport::TempDir dir;
    // The file mixes a byte order mark and both kinds of line ending. Of the keys, 1.0.0 is text
    // but 1.1 is a float. A hex escape swallows every hex digit after it, so text starting with a
    // to f could not directly follow \xBF in the same literal.
    testsupport::write_file(dir / "info.yml",
                            "\xEF\xBB\xBFtool_ver:\n  - Windows: 1.2\r\ntoolchain_ver:\n"
                            "  - 1.0.0: a\n    1.1: b\n  - 2.0.0: c\n");
    auto doc = read_yaml_file(dir / "info.yml");
    EXPECT_EQ(
        doc,
        map({{"tool_ver", seq({map({{"Windows", 1.2}})})},
             {"toolchain_ver", seq({map({{"1.0.0", "a"}, {1.1, "b"}}), map({{"2.0.0", "c"}})})}}));
}

TEST(YamlFiles, ALabelSelectsOneTopLevelEntry) {
    testsupport::TempDir dir;
    auto file = dir / "info.yml";
    testsupport::write_file(file, "tool_ver: [{Windows: 1.0.1}]\ntoolchain_ver: [{1.0.0: x}]\n");
    auto whole = read_yaml_file(file);
    EXPECT_EQ(read_yaml_file(file, std::nullopt), whole);
    // An empty label means the same as none, the whole document.
    EXPECT_EQ(read_yaml_file(file, ""), whole);
    EXPECT_EQ(read_yaml_file(file, "toolchain_ver"), seq({map({{"1.0.0", "x"}})}));
    EXPECT_EQ(read_yaml_file(file, "tool_ver"), seq({map({{"Windows", "1.0.1"}})}));

    try {
        read_yaml_file(file, "missing");
        FAIL() << "no error";
    } catch (const YamlError& e) {
        EXPECT_EQ(e.source(), file.string());
        EXPECT_NE(std::string(e.what()).find("'missing'"), std::string::npos) << e.what();
    }
    // A label needs a mapping at the top. A text or a list item that equals the label does not
    // count as an entry, while the empty label still reads these documents.
    for (const char* text : {"- toolchain_ver\n", "toolchain_ver\n", "", "12\n"}) {
        testsupport::write_file(file, text);
        EXPECT_THROW(read_yaml_file(file, "toolchain_ver"), YamlError) << text;
        EXPECT_NO_THROW(read_yaml_file(file, "")) << text;
    }
}

TEST(YamlFiles, AFileThatCannotBeReadFailsNamingIt) {
    testsupport::TempDir dir;
    // A directory exists but cannot be read as a file, so it must fail just like a missing path.
    for (const auto& path : {dir / "absent.yml", dir.path()}) {
        try {
            read_yaml_file(path);
            FAIL() << "no error for " << path;
        } catch (const YamlError& e) {
            EXPECT_EQ(e.source(), path.string());
            // The colon comes right after the path, with no line or column between, because no
            // text was read that a position could refer to.
            EXPECT_TRUE(std::string(e.what()).starts_with(path.string() + ": ")) << e.what();
        }
    }
}
