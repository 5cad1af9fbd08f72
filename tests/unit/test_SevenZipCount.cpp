/*
 * Compares the count that seven_zip_member_count reads from a file with the number of members
 * Archive lists for it, over archives made by the test helper and by the 7z program. Where no
 * count can be had, because the file is missing, of another format, cut short, encrypted in its
 * header or false in its claims, the answer must be nullopt and not an exception. Parts that need
 * the 7z program run only where it is installed.
 */
#include "platform/SevenZipCount.hpp"

#include <gtest/gtest.h>

#include "platform/Archive.hpp"
#include "support/ArchiveMaker.hpp"
#include "support/TempDir.hpp"

using namespace platform;
using namespace testsupport;

TEST(SevenZipCount, CountsWhatTheListingHolds) {
    TempDir tmp;
    std::vector<Member> many;
    // 300 does not fit in one byte, so this case needs the longer form of a 7z number.
    for (int i = 0; i < 300; ++i) many.push_back(file("d/f" + std::to_string(i), "x"));
    const std::vector<std::vector<Member>> cases = {
        {},
        {file("a", "")},
        {folder("d"), file("d/a", "1"), file("d/empty", ""), symlink_to("d/l", "a")},
        many,
    };
    for (std::size_t c = 0; c < cases.size(); ++c) {
        SCOPED_TRACE(c);
        auto path = (tmp / ("a" + std::to_string(c) + ".7z")).string();
        make_archive(path, Format::seven_zip, cases[c]);
        Archive archive(path, ArchiveKind::seven_zip);
        EXPECT_EQ(seven_zip_member_count(path), archive.members().size());
    }
}

TEST(SevenZipCount, CountsWhat7zWrites) {
    if (std::system("command -v 7z >/dev/null 2>&1") != 0) GTEST_SKIP() << "7z is not installed";
    TempDir tmp;
    // `i % 7` spreads the files over folders f0 to f6. Sizes run from 0 bytes (i = 0) to 49 * 37 =
    // 1813, so file 0 is a second empty file beside empty.txt.
    for (int i = 0; i < 50; ++i)
        write_file(tmp / "src/tc" / ("f" + std::to_string(i % 7)) / std::to_string(i),
                   std::string(static_cast<std::size_t>(i * 37), 'a' + char(i % 26)));
    write_file(tmp / "src/tc/empty.txt", "");
    std::filesystem::create_directories(tmp / "src/tc/empty-dir");
    std::filesystem::create_symlink("empty.txt", tmp / "src/tc/link");
    struct Case {
        std::string name, options;
    };
    // The same tree is stored with differently built headers: -mhc=off leaves the end header
    // unpacked, -ms=off packs each file on its own, and -mx0 stores data without compression.
    const Case cases[] = {{"plain.7z", ""},
                          {"unpacked-header.7z", "-mhc=off"},
                          {"solid-off.7z", "-ms=off"},
                          {"lzma.7z", "-m0=lzma"},
                          {"copy.7z", "-mx0"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto path = (tmp / c.name).string();
        // Running inside src makes the stored names start at tc, and -snl stores the link as a
        // link.
        run("cd " + quoted(tmp / "src") + " && 7z a -bd -snl " + c.options + " " + quoted(std::filesystem::path(path)) +
            " tc >/dev/null");
        Archive archive(path, ArchiveKind::seven_zip);
        EXPECT_EQ(seven_zip_member_count(path), archive.members().size());
    }
}

TEST(SevenZipCount, AnswersNoneForOtherFilesAndEncryptedHeaders) {
    TempDir tmp;
    write_file(tmp / "text.7z", "not an archive at all, but long enough to hold a header");
    make_archive(tmp / "a.zip", Format::zip, {file("a", "1")});
    EXPECT_EQ(seven_zip_member_count((tmp / "text.7z").string()), std::nullopt);
    EXPECT_EQ(seven_zip_member_count((tmp / "a.zip").string()), std::nullopt);
    EXPECT_EQ(seven_zip_member_count((tmp / "missing.7z").string()), std::nullopt);
    if (std::system("command -v 7z >/dev/null 2>&1") == 0) {
        write_file(tmp / "src/secret", "s");
        // -mhe=on encrypts the header too, so without the password nothing tells how many members
        // there are.
        run("cd " + quoted(tmp / "src") +
            " && 7z a -bd -pword -mhe=on ../enc.7z secret >/dev/null");
        EXPECT_EQ(seven_zip_member_count((tmp / "enc.7z").string()), std::nullopt);
    }
    // A truncated end header.
    make_archive(tmp / "cut.7z", Format::seven_zip, {file("a", "1"), file("b", "2")});
    auto bytes = read_file(tmp / "cut.7z");
    // The end header is the last part of a 7z file, and the start of the file records its place
    // and size. With 10 bytes gone, that record points past the end.
    write_file(tmp / "cut.7z", bytes.substr(0, bytes.size() - 10));
    EXPECT_EQ(seven_zip_member_count((tmp / "cut.7z").string()), std::nullopt);
}

TEST(SevenZipCount, AHeaderClaimingMoreThanItHoldsFailsCleanly) {
    TempDir tmp;
    auto path = tmp / "hostile.7z";
    write_file(path, seven_zip_claiming_huge_counts());
    ASSERT_EQ(std::filesystem::file_size(path), 47u);
    EXPECT_EQ(seven_zip_member_count(path.string()), std::nullopt);
    EXPECT_EQ(MemberCount(path.string(), ArchiveKind::seven_zip).wait(), std::nullopt);
    // Building the Archive and listing it share one block, so the test holds whichever of the two
    // throws.
    EXPECT_THROW(
        {
            Archive archive(path.string(), ArchiveKind::seven_zip);
            archive.members();
        },
        ArchiveError);
}
