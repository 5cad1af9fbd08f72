// The ANSI code page side of the text conversions (cp1252 under a default Wine or Western Windows).
#include <windows.h>

#include <gtest/gtest.h>

#include "platform/Encoding.hpp"

TEST(EncodingWin, ConvertsBetweenUtf8AndTheAnsiCodePage) {
    if (GetACP() != 1252) GTEST_SKIP() << "the cases are those of code page 1252";
    struct Case {
        std::string utf8, ansi;
    };
    const Case cases[] = {
        {"plain ascii", "plain ascii"},
        {"caf\xC3\xA9 \xE2\x82\xAC"
         "5",
         "caf\xE9 \x80"
         "5"},
        {"", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(platform::utf8_to_system(c.utf8), c.ansi) << c.utf8;
        EXPECT_EQ(platform::system_to_utf8(c.ansi), c.utf8) << c.utf8;
    }
}

TEST(EncodingWin, ACharacterMissingFromTheCodePageBecomesOneQuestionMark) {
    if (GetACP() != 1252) GTEST_SKIP() << "the cases are those of code page 1252";
    // A bell (beyond the BMP), a Polish l with stroke (no look-alike "l"), a box corner.
    EXPECT_EQ(platform::utf8_to_system("\xF0\x9F\x94\x94 Note: \xC5\x82\xC3\xB3"
                                       "d\xC5\xBA \xE2\x95\x94"),
              "? Note: ?\xF3"
              "d? ?");
}

TEST(EncodingWin, PathSeparatorIsTheBackslash) {
    EXPECT_EQ(platform::path_separator(), '\\');
}
