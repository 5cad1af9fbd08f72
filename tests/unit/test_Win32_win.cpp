// The Windows side's one UTF-8 / UTF-16 conversion and the system's error text.
#include <windows.h>

#include <gtest/gtest.h>

#include "platform/Win32_win.hpp"

namespace {

using platform::win32::utf8_of;
using platform::win32::wide_of;

TEST(Win32Win, Utf8AndUtf16ConvertBothWays) {
    using namespace std::string_literals;
    struct Case {
        std::string utf8;
        std::wstring wide;
    };
    // The s suffix keeps a literal's full length. The last row is 9 characters long, and without
    // the suffix the string would end at its first NUL.
    const Case cases[] = {
        {"", L""},
        {"plain", L"plain"},
        {"caf\xC3\xA9 \xE2\x82\xAC", L"caf\u00e9 \u20ac"},
        {"\xF0\x9F\x94\x94", L"\xD83D\xDD14"},  // beyond the BMP: a surrogate pair
        {"A=1\0B=2\0\0"s, L"A=1\0B=2\0\0"s},    // an environment block keeps its NULs
    };
    for (const auto& c : cases) {
        EXPECT_EQ(wide_of(c.utf8), c.wide) << c.utf8;
        EXPECT_EQ(utf8_of(c.wide), c.utf8) << c.utf8;
    }
}

TEST(Win32Win, ANullCStringIsTheEmptyText) {
    EXPECT_EQ(utf8_of(static_cast<const wchar_t*>(nullptr)), "");
    EXPECT_EQ(utf8_of(L"caf\u00e9"), "caf\xC3\xA9");
}

// The lone byte E9 is not valid UTF-8, but code page 1252 reads it as an e with an acute accent,
// so this passes only if the second argument is used.
TEST(Win32Win, TextOfAnotherCodePage) {
    EXPECT_EQ(wide_of("caf\xE9", 1252), L"caf\u00e9");
}

TEST(Win32Win, ErrorTextNamesTheCodeWithoutALineBreak) {
    const std::string text = platform::win32::error_text(ERROR_FILE_NOT_FOUND);
    // rfind from position 0 can match only at the start, so this is a prefix test.
    EXPECT_EQ(text.rfind("[WinError 2] ", 0), 0u) << text;
    // The system's wording varies with its language, so only its presence is checked.
    EXPECT_GT(text.size(), std::string("[WinError 2] ").size()) << text;
    EXPECT_NE(text.back(), '\n');
    EXPECT_NE(text.back(), '\r');
}

}  // namespace
