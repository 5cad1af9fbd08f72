/*
 * Checks path handling on UTF-8 text under two sets of rules, win_path and posix_path, both of
 * which run on whatever platform the tests are built for. Tables pair inputs with the expected
 * split or joined text. The later tests cover the functions that follow the platform's own rules,
 * the conversion to and from file system paths, and the folder of the running program.
 */
#include "platform/Paths.hpp"

#include <gtest/gtest.h>

#include "platform/Encoding.hpp"

using namespace platform;

TEST(WinPath, SplitsDrive) {
    struct Case {
        std::string path, drive, rest;
    };
    // A drive is a letter with a colon or a server with its share, written with either kind of
    // slash. Drive and rest put together give the input again, and a server without a share is all
    // drive.
    const Case cases[] = {
        {"C:\\velsky\\x.zip", "C:", "\\velsky\\x.zip"},
        {"c:x", "c:", "x"},
        {"\\\\server\\share\\dir\\f", "\\\\server\\share", "\\dir\\f"},
        {"//server/share/dir", "//server/share", "/dir"},
        {"\\\\?\\UNC\\server\\share\\d", "\\\\?\\UNC\\server\\share", "\\d"},
        {"\\\\server", "\\\\server", ""},
        {"\\velsky", "", "\\velsky"},
        {"relative\\x", "", "relative\\x"},
        {"", "", ""},
    };
    for (const auto& c : cases) {
        auto [drive, rest] = win_path::split_drive(c.path);
        EXPECT_EQ(drive, c.drive) << c.path;
        EXPECT_EQ(rest, c.rest) << c.path;
    }
}

TEST(WinPath, JoinsByTheRootedAndDriveRules) {
    struct Case {
        std::string first, second, joined;
    };
    // A second part on another drive replaces the first. On the same drive, compared without case,
    // it continues the first path but brings its own spelling: `C:\a` and `c:b` give `c:\a\b`. No
    // separator is put after a bare `C:`, since that would turn a drive-relative path into a
    // rooted one; a server share does get one. An empty second part leaves a trailing separator.
    const Case cases[] = {
        // The archive's own folder when the archive path is absolute.
        {"C:\\velsky\\toolchain", "C:\\velsky\\download\\tc_1.2.3",
         "C:\\velsky\\download\\tc_1.2.3"},
        {"C:\\velsky\\toolchain", "download\\tc_1.2.3",
         "C:\\velsky\\toolchain\\download\\tc_1.2.3"},
        {"C:\\velsky\\toolchain\\", "tc", "C:\\velsky\\toolchain\\tc"},
        {"C:\\velsky/toolchain/", "tc", "C:\\velsky/toolchain/tc"},
        // Rooted without a drive: the first part's drive stays.
        {"C:\\velsky\\toolchain", "\\download\\tc", "C:\\download\\tc"},
        {"C:\\velsky", "/download", "C:/download"},
        {"D:\\a", "C:\\b", "C:\\b"},
        {"relative", "\\rooted", "\\rooted"},
        // Drive-relative second parts.
        {"C:\\a", "D:b", "D:b"},
        {"C:\\a", "c:b", "c:\\a\\b"},
        {"C:", "b", "C:b"},
        {"\\\\srv\\share", "dir", "\\\\srv\\share\\dir"},
        {"\\\\srv\\share\\x", "\\dir", "\\\\srv\\share\\dir"},
        {"", "x", "x"},
        {"a", "", "a\\"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(win_path::join(c.first, c.second), c.joined) << c.first << " + " << c.second;
}

TEST(PosixPath, JoinsByTheRootedRule) {
    struct Case {
        std::string first, second, joined;
    };
    // Only a leading slash makes the second part replace the first. Backslashes and drive letters
    // are ordinary characters here, so `C:\x` is appended like any other name.
    const Case cases[] = {
        {"/velsky/toolchain", "/velsky/download/tc", "/velsky/download/tc"},
        {"/velsky/toolchain", "download/tc", "/velsky/toolchain/download/tc"},
        {"/velsky/toolchain/", "tc", "/velsky/toolchain/tc"},
        {"toolchain", "C:\\x", "toolchain/C:\\x"},
        {"", "x", "x"},
        {"a", "", "a/"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(posix_path::join(c.first, c.second), c.joined) << c.first << " + " << c.second;
}

TEST(PathExt, SplitsAtTheLastExtensionOfTheFinalComponent) {
    struct Case {
        std::string path, stem, ext;
    };
    // Dots at the start of a name do not begin an extension: `..bz2` has none, while `..a.bz2`
    // splits at its last dot. A dot in a folder name does not count either, and a final dot is an
    // extension by itself.
    const Case both[] = {
        {"tc_1.2.3.zip", "tc_1.2.3", ".zip"},
        {"/dl/tc.tar.bz2", "/dl/tc.tar", ".bz2"},
        {"tc.ZIP", "tc", ".ZIP"},
        {"tc", "tc", ""},
        {".profile", ".profile", ""},
        {"..bz2", "..bz2", ""},
        {"..a.bz2", "..a", ".bz2"},
        {"dir.d/tc", "dir.d/tc", ""},
        {"tc.", "tc", "."},
        {"", "", ""},
    };
    for (const auto& c : both) {
        EXPECT_EQ(win_path::split_ext(c.path), (ExtSplit{c.stem, c.ext})) << c.path;
        EXPECT_EQ(posix_path::split_ext(c.path), (ExtSplit{c.stem, c.ext})) << c.path;
    }
    // A backslash and a drive end a component only under the Windows rules.
    EXPECT_EQ(win_path::split_ext("C:\\dl.d\\tc"), (ExtSplit{"C:\\dl.d\\tc", ""}));
    EXPECT_EQ(posix_path::split_ext("dl\\tc.x"), (ExtSplit{"dl\\tc", ".x"}));
    // Without a slash the whole text is one component, so the dot of `dl.d` is the last one and
    // the split falls there.
    EXPECT_EQ(posix_path::split_ext("dl.d\\tc"), (ExtSplit{"dl", ".d\\tc"}));
    // The component starts after the drive, which makes this dot a leading one.
    EXPECT_EQ(win_path::split_ext("C:.zip"), (ExtSplit{"C:.zip", ""}));
}

TEST(PathRules, ThePlatformUsesItsOwnRules) {
    // The separator tells which rules are in force, so one test serves both platforms.
    if (path_separator() == '\\') {
        EXPECT_EQ(join_path("C:\\a", "\\b"), "C:\\b");
        EXPECT_EQ(split_ext("a\\b.c\\d"), (ExtSplit{"a\\b.c\\d", ""}));
    } else {
        EXPECT_EQ(join_path("/a", "b"), "/a/b");
        EXPECT_EQ(split_ext("a\\b.c"), (ExtSplit{"a\\b", ".c"}));
    }
}

TEST(PathRules, Utf8TextRoundTripsThroughAFileSystemPath) {
    // Holds two-byte and three-byte UTF-8 sequences, so a conversion through a narrow code page
    // would be likely to lose some.
    const std::string name = "werkzeug_\xc3\xa4\xc3\xb6\xc3\xbc_\xe5\xb7\xa5\xe5\x85\xb7";
    auto p = utf8_path(name);
    EXPECT_EQ(path_utf8(p), name);
    EXPECT_EQ(path_utf8(p / utf8_path("x")), name + path_separator() + "x");
}

TEST(Paths, ProgramDirHoldsTheRunningProgram) {
    auto dir = program_dir();
    EXPECT_TRUE(dir.is_absolute()) << dir;
    // A canonical path equals its own canonical form: no symbolic links or dot components are left
    // in it.
    EXPECT_EQ(dir, std::filesystem::canonical(dir));
    bool found = false;
    // Comparing the stem lets the program be found with or without an `.exe` ending.
    for (const auto& e : std::filesystem::directory_iterator(dir))
        found = found || e.path().stem() == "unit_tests";
    EXPECT_TRUE(found) << dir;
}
