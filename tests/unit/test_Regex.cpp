/*
 * Checks that `\w` matches letters and digits of any script, that text which is not UTF-8 gives no
 * match and no error, and that a malformed pattern throws when the Regex is built.
 */
#include "platform/Regex.hpp"

#include <gtest/gtest.h>

namespace {

TEST(Regex, WordClassesHoldEveryScript) {
    const platform::Regex version(R"(^\w+\.\w+\.\w+$)");
    for (const char* name :
         {"1.2.3", "a.b.c", "1_0.2.3", "\u0661.\u03b2.\u00e7", "\u4e00.x.\u00c5"}) {
        EXPECT_TRUE(version.search(name)) << name;
    }
    // `$` must match at the very end only, so "1.2.3\n" is refused although many engines let `$`
    // stand before a last line feed.
    for (const char* name : {"1.2", "1.2.3.4", "1.2.3-rc1", "1..3", " 1.2.3", "1.2.3\n", ""}) {
        EXPECT_FALSE(version.search(name)) << name;
    }
}

TEST(Regex, TextThatIsNotUtf8NeverMatches) {
    EXPECT_FALSE(platform::Regex(R"(\w)").search("\xff\xfe"));
    EXPECT_TRUE(platform::Regex("x").search("axb"));
}

TEST(Regex, ABadPatternIsReported) {
    EXPECT_THROW(platform::Regex("a("), platform::RegexError);
}

}  // namespace
