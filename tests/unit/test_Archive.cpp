/*
 * Builds small archives in a temp folder, reads them back through Archive and compares names,
 * contents, links and failure texts with what went in. The usual path is a list of Member values,
 * make_archive writing them in a Format, an Archive opened with the matching ArchiveKind, then
 * members(), extract() or extract_next(), close(), and a look at the unpacked tree. Two tests call
 * the path rules in member_path directly, without an archive. Where platforms differ, the tests
 * ask native_path_style() or probe for symbolic links, and then expect another result or skip.
 */
#include "platform/Archive.hpp"

#include "platform/Paths.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "support/ArchiveMaker.hpp"
#include "support/RandomBytes.hpp"
#include "support/TempDir.hpp"

using namespace platform;
using namespace testsupport;
namespace fs = std::filesystem;

namespace {

// Ties the format a test archive is written in to the kind it is opened as, so one loop can run
// the same checks over several formats.
struct KindCase {
    ArchiveKind kind;
    Format format;
    const char* ext;
};
// Tests pick entries by position (0 zip, 1 tar.bz2, 2 tar.xz, 3 7z), so a new kind belongs at the
// end; an insertion would silently change what they cover.
const KindCase kAllKinds[] = {
    {ArchiveKind::zip, Format::zip, ".zip"},
    {ArchiveKind::tar_bzip2, Format::tar_bzip2, ".tar.bz2"},
    {ArchiveKind::tar_xz, Format::tar_xz, ".tar.xz"},
    {ArchiveKind::seven_zip, Format::seven_zip, ".7z"},
};
// Zip is left out because its member names are confined below the destination instead of refused;
// ZipMembersAreConfinedBelowTheDestination covers it.
const KindCase kRefusingKinds[] = {kAllKinds[1], kAllKinds[2], kAllKinds[3]};

// The literal is split after \xa9 because a hex escape takes as many hex digits as follow, and the
// "e" of "es" would be read as part of it.
const std::string kUtf8Name =
    "tc/donn\xc3\xa9"
    "es_\xc3\xa4\xc3\xb6\xc3\xbc.txt";
const std::string kCjkName = "tc/\xe5\xb7\xa5\xe5\x85\xb7.txt";

// Names are held as UTF-8, while std::filesystem on Windows reads a narrow string in the system's
// own encoding; going through utf8_path finds the right file on both platforms.
fs::path at(const fs::path& dir, const std::string& utf8) {
    return dir / utf8_path(utf8);
}

// The order counts: folders stand before their contents and the link after its target, and the
// modification time check takes the readme by its index, 4. Adding a member before it shifts that
// index.
std::vector<Member> sample_members() {
    return {
        folder("tc"),
        folder("tc/bin"),
        file("tc/bin/tool", "#!/bin/sh\necho tool\n", 0755),
        symlink_to("tc/bin/tool-link", "tool"),
        file("tc/readme.txt", "read me\n"),
        file(kUtf8Name, "utf-8\n"),
        folder("tc/empty"),
    };
}

// Unpacks by index in listing order and then closes, so callers look at the tree only once the
// archive has finished with it.
void extract_all(Archive& archive, const fs::path& dst) {
    for (std::size_t i = 0; i < archive.members().size(); ++i) archive.extract(i, dst.string());
    archive.close();
}

// Windows has no executable bit: every file counts as it asks.
bool is_executable(const fs::path& p) {
    if (native_path_style() == PathStyle::windows) return true;
    return (fs::status(p).permissions() & fs::perms::owner_exec) != fs::perms::none;
}

// A folder's stored name may end in a slash.
std::vector<std::string> without_trailing_slashes(std::vector<std::string> names) {
    // The vector is taken by value, so the caller's list keeps its slashes. The empty() test comes
    // first because back() on an empty string is undefined.
    for (auto& n : names)
        if (!n.empty() && n.back() == '/') n.pop_back();
    return names;
}

// Wine, and Windows without the right to make links, make no symbolic links.
bool platform_makes_symlinks(const fs::path& dir) {
    // Asks the file system by trying. The link may dangle, since is_symlink looks at the link
    // itself and not at its target.
    std::error_code ec;
    fs::create_symlink("target", dir / "probe-link", ec);
    // Worked out before the clean-up below, which reuses ec and would overwrite the outcome of
    // create_symlink.
    bool made = !ec && fs::is_symlink(dir / "probe-link");
    // The probe has to go because callers probe in folders whose entries are checked afterwards.
    // With ec passed, a probe that was not made raises no exception.
    fs::remove(dir / "probe-link", ec);
    return made;
}

bool tools_available() {
    return std::system("command -v zip tar 7z >/dev/null 2>&1") == 0;
}

}  // namespace

TEST(Archive, EachKindListsAndUnpacksNamesContentsFoldersModesAndLinks) {
    for (const auto& k : kAllKinds) {
        SCOPED_TRACE(k.ext);
        TempDir tmp;
        auto path = tmp / (std::string("a") + k.ext);
        make_archive(path, k.format, sample_members());
        Archive archive(path.string(), k.kind);
        std::vector<std::string> names;
        // Both sides are sorted below, so this test checks which members are listed and not their
        // order; ListsEveryTarRecordInArchiveOrder checks the order for tar.
        for (const auto& m : sample_members()) names.push_back(m.name);
        // The 7z writer stores folders last.
        auto listed = without_trailing_slashes(archive.members());
        std::sort(listed.begin(), listed.end());
        std::sort(names.begin(), names.end());
        EXPECT_EQ(listed, names);

        auto dst = tmp / "dst";
        extract_all(archive, dst);
        EXPECT_EQ(read_file(dst / "tc/bin/tool"), "#!/bin/sh\necho tool\n");
        EXPECT_TRUE(is_executable(dst / "tc/bin/tool"));
        // Only POSIX can show that a plain file did not gain the executable bit, as is_executable
        // answers true for everything on Windows.
        if (native_path_style() == PathStyle::posix) {
            EXPECT_FALSE(is_executable(dst / "tc/readme.txt"));
        }
        EXPECT_EQ(read_file(dst / "tc/readme.txt"), "read me\n");
        EXPECT_EQ(read_file(at(dst, kUtf8Name)), "utf-8\n");
        EXPECT_TRUE(fs::is_directory(dst / "tc/empty"));
        if (platform_makes_symlinks(tmp.path())) {
            // An ASSERT, because read_symlink throws on something that is not a link and would
            // hide the real failure.
            ASSERT_TRUE(fs::is_symlink(dst / "tc/bin/tool-link"));
            EXPECT_EQ(fs::read_symlink(dst / "tc/bin/tool-link"), "tool");
        }
        // The stored time is in whole seconds since the epoch and is moved to the file clock by
        // from_sys. duration_cast cuts towards zero, so a difference of 0.9 seconds either way
        // still counts as 0, while a full second fails.
        auto mtime = fs::last_write_time(dst / "tc/readme.txt");
        auto expected = fs::file_time_type::clock::from_sys(
            std::chrono::system_clock::from_time_t(sample_members()[4].mtime));
        EXPECT_EQ(std::chrono::duration_cast<std::chrono::seconds>(mtime - expected).count(), 0);
    }
}

TEST(Archive, UnpacksWhatTheUsualArchiversWrite) {
    if (!tools_available()) GTEST_SKIP() << "zip, tar and 7z are not installed";
    TempDir tmp;
    auto src = tmp / "src";
    write_file(src / "tc/bin/tool", "binary\x01\x02");
    // Gives the owner the executable bit that is_executable looks for after unpacking; it has to
    // be set before the archivers run, as they record the mode they find.
    fs::permissions(src / "tc/bin/tool", fs::perms::owner_all | fs::perms::group_read);
    write_file(at(src, kUtf8Name), "utf-8\n");
    fs::create_directories(src / "tc/empty");
    fs::create_symlink("tool", src / "tc/bin/tool-link");
    // The commands run inside src, so stored names begin with "tc", and "../a.zip" lands in tmp,
    // where the loop opens it.
    auto in_src = "cd " + quoted(src) + " && ";
    struct Case {
        ArchiveKind kind;
        std::string name, command;
    };
    // zip needs -y and 7z needs -snl to store the symbolic link as a link and not as the file it
    // points to; tar does so by default. Without them the is_symlink check below would fail.
    const Case cases[] = {
        {ArchiveKind::zip, "a.zip", "zip -qry ../a.zip tc"},
        {ArchiveKind::tar_bzip2, "a.tar.bz2", "tar -cjf ../a.tar.bz2 tc"},
        {ArchiveKind::tar_xz, "a.tar.xz", "tar -cJf ../a.tar.xz tc"},
        {ArchiveKind::seven_zip, "a.7z", "7z a -bd -snl ../a.7z tc >/dev/null"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        run(in_src + c.command);
        Archive archive((tmp / c.name).string(), c.kind);
        EXPECT_EQ(archive.members().size(), 6u);  // tc, tc/bin, tool, tool-link, utf-8, empty
        auto dst = tmp / ("dst-" + c.name);
        extract_all(archive, dst);
        EXPECT_EQ(read_file(dst / "tc/bin/tool"), "binary\x01\x02");
        EXPECT_TRUE(is_executable(dst / "tc/bin/tool"));
        EXPECT_EQ(read_file(at(dst, kUtf8Name)), "utf-8\n");
        EXPECT_TRUE(fs::is_directory(dst / "tc/empty"));
        EXPECT_TRUE(fs::is_symlink(dst / "tc/bin/tool-link"));
    }
}

TEST(Archive, NamesBeyondTheSystemCodePageSurvive) {
    std::vector<KindCase> kinds = {kAllKinds[0], kAllKinds[3]};
    // Windows' tar writers take names in the ANSI code page only.
    if (native_path_style() == PathStyle::posix)
        kinds.assign(std::begin(kAllKinds), std::end(kAllKinds));
    for (const auto& k : kinds) {
        SCOPED_TRACE(k.ext);
        TempDir tmp;
        auto path = tmp / (std::string("a") + k.ext);
        make_archive(path, k.format, {file(kCjkName, "cjk")});
        Archive archive(path.string(), k.kind);
        // The listing shows that the name comes back as the same UTF-8 bytes; the file read below
        // shows that it also reached the file system intact.
        EXPECT_EQ(archive.members(), std::vector<std::string>{kCjkName});
        extract_all(archive, tmp / "dst");
        EXPECT_EQ(read_file(at(tmp / "dst", kCjkName)), "cjk");
    }
}

// The names are out of alphabetical order on purpose of the check: "z" first and "a" last, so a
// sorted listing would not pass.
TEST(Archive, ListsEveryTarRecordInArchiveOrder) {
    TempDir tmp;
    auto path = tmp / "a.tar.xz";
    make_archive(path, Format::tar_xz,
                 {file("z", "1"), folder("d"), hardlink_to("d/h", "z"), symlink_to("s", "z"),
                  file("a", "2")});
    Archive archive(path.string(), ArchiveKind::tar_xz);
    EXPECT_EQ(without_trailing_slashes(archive.members()),
              (std::vector<std::string>{"z", "d", "d/h", "s", "a"}));
    auto dst = tmp / "dst";
    extract_all(archive, dst);
    // The hard link's target "z" is named from the root of the archive, not from the folder "d"
    // that holds the link, so it must be found as dst/z.
    EXPECT_EQ(read_file(dst / "d/h"), "1");
    // Equal content would also be true of a copy; equivalent() holds only if both names lead to
    // the same file.
    EXPECT_TRUE(fs::equivalent(dst / "d/h", dst / "z"));
}

TEST(Archive, UnpacksMemberAfterMemberWhileACountRunsBeside) {
    for (const auto& k : kAllKinds) {
        SCOPED_TRACE(k.ext);
        TempDir tmp;
        auto path = tmp / (std::string("a") + k.ext);
        make_archive(path, k.format, sample_members());
        // The count opens the same file by its path and is under way while the Archive below
        // unpacks, so neither may depend on the other's read position. Its result is collected
        // with wait() after the unpacking.
        MemberCount count(path.string(), k.kind);
        Archive archive(path.string(), k.kind);
        // extract_next answers false when no member is left, so the loop counts the members
        // unpacked: 7 for the sample, the same number the count must reach.
        std::size_t unpacked = 0;
        while (archive.extract_next((tmp / "dst").string())) ++unpacked;
        archive.close();
        EXPECT_EQ(unpacked, sample_members().size());
        EXPECT_EQ(count.wait(), sample_members().size());
        EXPECT_EQ(read_file(tmp / "dst/tc/readme.txt"), "read me\n");
    }
    TempDir tmp;
    write_file(tmp / "not.7z", "no archive");
    // A file that cannot be read as an archive gives no number, which differs from 0 for an empty
    // one, and wait() does not throw.
    EXPECT_EQ(MemberCount((tmp / "not.7z").string(), ArchiveKind::seven_zip).wait(), std::nullopt);
}

// Eight members of 300,000 bytes make 2.4 MB that barely compresses, so the share of the file read
// follows the share of members unpacked. The seeds differ because equal members could be packed as
// repeats of the first.
TEST(Archive, TheShareReadGrowsWithTheUnpackingToTheWholeFile) {
    std::vector<Member> members;
    for (int i = 0; i < 8; ++i)
        members.push_back(file("tc/m" + std::to_string(i), random_bytes(300'000, unsigned(i))));
    for (const auto& k : kAllKinds) {
        SCOPED_TRACE(k.ext);
        TempDir tmp;
        auto path = tmp / (std::string("a") + k.ext);
        make_archive(path, k.format, members);
        Archive archive(path.string(), k.kind);
        std::vector<double> shares;
        while (archive.extract_next((tmp / "dst").string())) shares.push_back(archive.read_share());
        // An ASSERT, since front() and back() below are undefined on an empty vector.
        ASSERT_EQ(shares.size(), members.size());
        EXPECT_TRUE(std::is_sorted(shares.begin(), shares.end()));
        // One member is 0.125 of the data, but a reader takes in more than it hands out: a bzip2
        // block of 900,000 bytes spans three members, or 0.375. Hence the wide bounds at both
        // ends; the last member also need not bring the share to exactly 1.0.
        EXPECT_LT(shares.front(), 0.5);
        EXPECT_GT(shares.back(), 0.8);
        EXPECT_LE(shares.back(), 1.0);
    }
}

TEST(Archive, ExtractsMembersInAnyOrder) {
    TempDir tmp;
    auto path = tmp / "a.7z";
    make_archive(path, Format::seven_zip, {file("a", "A"), file("b", "B"), file("c", "C")});
    Archive archive(path.string(), ArchiveKind::seven_zip);
    // Index 2 before index 0 makes the archive go back to data it has already passed. Member 1 is
    // not asked for and must not appear as a side effect.
    archive.extract(2, (tmp / "dst").string());
    archive.extract(0, (tmp / "dst").string());
    archive.close();
    EXPECT_EQ(read_file(tmp / "dst/c"), "C");
    EXPECT_EQ(read_file(tmp / "dst/a"), "A");
    EXPECT_FALSE(fs::exists(tmp / "dst/b"));
    // Valid indexes are 0 to 2, so 3 is the first one past the end; it gives an ArchiveError even
    // after close().
    EXPECT_THROW(archive.extract(3, (tmp / "dst").string()), ArchiveError);
}

TEST(Archive, EmptyArchivesHaveNoMembers) {
    for (const auto& k : kAllKinds) {
        SCOPED_TRACE(k.ext);
        // Declared before the archive, so it is destroyed after it: the archive lets go of its
        // file before the folder is removed, which matters on Windows, where an open file can
        // block the removal.
        TempDir tmp;
        auto path = tmp / (std::string("empty") + k.ext);
        make_archive(path, k.format, {});
        // An archive without members is a valid one: neither the constructor nor members() may
        // throw for it.
        Archive archive(path.string(), k.kind);
        EXPECT_TRUE(archive.members().empty());
    }
}

TEST(Archive, RefusesFilesOfAnotherKind) {
    TempDir tmp;
    // At 2000 bytes the text is longer than a 512-byte tar header, so the refusal does not rest on
    // the data being too short to hold one.
    write_file(tmp / "text", std::string(2000, 'x'));
    make_archive(tmp / "text.bz2", Format::bzip2_only, {file("text", std::string(2000, 'x'))});
    make_archive(tmp / "plain.tar", Format::tar, {file("a", "A")});
    make_archive(tmp / "a.tar.gz", Format::tar_gzip, {file("a", "A")});
    struct Case {
        std::string file;
        ArchiveKind kind;
    };
    const Case cases[] = {
        {"text.bz2", ArchiveKind::tar_bzip2},  // bzip2, but no tar inside
        {"plain.tar", ArchiveKind::tar_bzip2}, {"plain.tar", ArchiveKind::tar_xz},
        {"a.tar.gz", ArchiveKind::tar_xz},     {"text", ArchiveKind::zip},
        {"text", ArchiveKind::seven_zip},      {"missing.zip", ArchiveKind::zip},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        // Both opening and listing stand in the block, so the test accepts the refusal from either
        // step.
        EXPECT_THROW(
            {
                Archive archive((tmp / c.file).string(), c.kind);
                archive.members();
            },
            ArchiveError);
    }
}

TEST(Archive, TarAnd7zRefuseMembersThatLeaveTheDestination) {
    for (const auto& k : kRefusingKinds) {
        TempDir tmp;
        // A sibling of the dst folders, so "../outside" leads here from inside a destination.
        auto outside = tmp / "outside";
        fs::create_directories(outside);
        // The cases are a relative path, an absolute path, and a file below a link with an
        // absolute or a relative target. The last member is the one that leaves; "ok" comes first
        // to show that earlier members survive the refusal.
        std::vector<std::vector<Member>> cases = {
            {file("ok", "1"), file("../outside/x", "bad")},
            {file("ok", "1"), file((outside / "x").string(), "bad")},
            {file("ok", "1"), symlink_to("link", outside.string()), file("link/x", "bad")},
            {file("ok", "1"), symlink_to("link", "../outside"), file("link/x", "bad")},
        };
        if (k.kind != ArchiveKind::seven_zip)  // 7z stores no hard links
            cases.push_back({file("ok", "1"), hardlink_to("h", "../outside/secret")});
        // The one entry the folder may hold; the count of 1 below fails if a case writes anything
        // else beside it.
        write_file(outside / "secret", "secret");
        for (std::size_t c = 0; c < cases.size(); ++c) {
            SCOPED_TRACE(std::string(k.ext) + " case " + std::to_string(c));
            auto path = tmp / ("bad" + std::to_string(c) + k.ext);
            make_archive(path, k.format, cases[c]);
            auto dst = tmp / ("dst" + std::to_string(c));
            Archive archive(path.string(), k.kind);
            auto n = archive.members().size();
            // Where no link can be made, a link that leads outside is refused itself.
            bool through_link = c == 2 || c == 3;
            // The index of the member that must fail. Case 2 has three members: with links
            // available the link unpacks and index 2, the file below it, is refused; without them
            // the link at index 1 is refused. The two-member cases fail at index 1 either way.
            auto refused = through_link && !platform_makes_symlinks(tmp.path()) ? n - 2 : n - 1;
            // Members before the refused one must unpack without an exception, which would
            // otherwise end the test here.
            for (std::size_t i = 0; i < refused; ++i) archive.extract(i, dst.string());
            EXPECT_THROW(archive.extract(refused, dst.string()), ArchiveError);
            archive.close();
            EXPECT_EQ(read_file(dst / "ok"), "1");
            EXPECT_EQ(std::distance(fs::directory_iterator(outside), fs::directory_iterator()), 1);
            EXPECT_FALSE(fs::exists(dst / "h"));
        }
    }
}

TEST(Archive, LinksAlreadyInTheDestinationAreNeverFollowed) {
    TempDir tmp;
    if (!platform_makes_symlinks(tmp.path())) GTEST_SKIP() << "no symbolic links here";
    auto outside = tmp / "outside";
    fs::create_directories(outside);
    // Known permissions and a noted time let the checks at the end see a folder member's mode or
    // time being applied through the link, even if no file was written.
    fs::permissions(outside, fs::perms::owner_all);
    auto before = fs::last_write_time(outside);
    for (const auto& k : kAllKinds) {
        SCOPED_TRACE(k.ext);
        auto dst = tmp / (std::string("dst") + k.ext);
        fs::create_directories(dst);
        fs::create_directory_symlink(outside, dst / "tc");
        fs::create_directory_symlink(outside, dst / "folder");
        auto path = tmp / (std::string("a") + k.ext);
        // A folder member where a link stands replaces the link; a file below a link is refused.
        make_archive(path, k.format, {folder("folder"), file("tc/x", "bad")});
        Archive archive(path.string(), k.kind);
        auto members = archive.members();
        for (std::size_t i = 0; i < members.size(); ++i) {
            // Members are told apart by name because the 7z writer puts folders last, so their
            // indexes differ between kinds. The folder falls to the else branch whether or not its
            // name ends in a slash.
            if (members[i] == "tc/x")
                EXPECT_THROW(archive.extract(i, dst.string()), ArchiveError);
            else
                archive.extract(i, dst.string());
        }
        archive.close();
        // symlink_status does not follow links, so this holds only for a real folder; plain status
        // would also accept the old link to outside.
        EXPECT_TRUE(fs::is_directory(fs::symlink_status(dst / "folder")));
        EXPECT_TRUE(fs::is_empty(outside));
        EXPECT_EQ(fs::status(outside).permissions(), fs::perms::owner_all);
        EXPECT_EQ(fs::last_write_time(outside), before);
    }
}

TEST(Archive, ZipMembersAreConfinedBelowTheDestination) {
    TempDir tmp;
    auto path = tmp / "a.zip";
    // "." and ".." steps are dropped and not resolved: "a/./b/../c" becomes a/b/c, not a/c. The
    // name "../" leaves nothing at all, and extracting it must still succeed.
    make_archive(path, Format::zip,
                 {file("../x", "1"), file("/abs/y", "2"), file("a/./b/../c", "3"),
                  file("a//twice", "4"), folder("../")});
    Archive archive(path.string(), ArchiveKind::zip);
    auto dst = tmp / "dst";
    extract_all(archive, dst);
    EXPECT_EQ(read_file(dst / "x"), "1");
    EXPECT_EQ(read_file(dst / "abs/y"), "2");
    EXPECT_EQ(read_file(dst / "a/b/c"), "3");
    EXPECT_EQ(read_file(dst / "a/twice"), "4");
    // The two entries are a.zip and dst; "../x" written as named would add a third.
    EXPECT_EQ(std::distance(fs::directory_iterator(tmp.path()), fs::directory_iterator()), 2);
}

TEST(Archive, OverwritesExistingFilesAndLeavesOthersAlone) {
    TempDir tmp;
    auto dst = tmp / "dst";
    // The old text is longer than the new one, so writing over it without cutting the file would
    // leave a visible tail.
    write_file(dst / "tc/a.txt", "old content that is longer");
    write_file(dst / "tc/keep.txt", "keep");
    // Set after the file is written. For an ordinary user a read-only file cannot be opened for
    // writing, so the unpacking has to replace it or change its mode first.
    fs::permissions(dst / "tc/a.txt", fs::perms::owner_read);
    auto path = tmp / "a.tar.bz2";
    make_archive(path, Format::tar_bzip2, {folder("tc"), file("tc/a.txt", "new")});
    Archive archive(path.string(), ArchiveKind::tar_bzip2);
    extract_all(archive, dst);
    EXPECT_EQ(read_file(dst / "tc/a.txt"), "new");
    EXPECT_EQ(read_file(dst / "tc/keep.txt"), "keep");
}

TEST(Archive, ADamagedMemberFailsAndLeavesTheEarlierOnes) {
    TempDir tmp;
    std::vector<Member> members;
    // Each member repeats its own letter, so m8 must hold 'i', which is 'a' + 8; data taken from a
    // neighbour would show.
    for (int i = 0; i < 20; ++i)
        members.push_back(file("m" + std::to_string(i), std::string(4000, char('a' + i))));
    auto path = tmp / "a.zip";
    make_archive(path, Format::zip, members);
    damage_zip_member(path, "m9");
    Archive archive(path.string(), ArchiveKind::zip);
    // The damage is in one member's data, so the listing still gives all 20 names and the failure
    // waits until member 9 is extracted.
    ASSERT_EQ(archive.members().size(), 20u);
    auto dst = tmp / "dst";
    for (std::size_t i = 0; i < 9; ++i) archive.extract(i, dst.string());
    EXPECT_THROW(archive.extract(9, dst.string()), ArchiveError);
    archive.close();
    EXPECT_EQ(read_file(dst / "m8"), std::string(4000, 'i'));
}

TEST(MemberPath, ZipPathsAreConfinedByThePlatformRules) {
    struct Case {
        std::string name, posix, windows;
    };
    // Backslashes and colons are ordinary characters under POSIX rules but separators and drive
    // marks under Windows rules. There a leading "C:" or a server and share are dropped, so
    // "a:b/c?*.txt" gives b/c__.txt, whereas the colon in "x/a:b" is not in the first step and
    // becomes "_". Trailing dots go too, which leaves nothing of "...".
    const Case cases[] = {
        {"../x", "x", "x"},
        {"/abs/y", "abs/y", "abs/y"},
        {"a/./b/../c", "a/b/c", "a/b/c"},
        {"dir/", "dir", "dir"},
        {"..", "", ""},
        {"C:/tc/x", "C:/tc/x", "tc/x"},
        {"C:\\tc\\x", "C:\\tc\\x", "tc/x"},
        {"\\\\srv\\share\\x", "\\\\srv\\share\\x", "x"},
        {"..\\..\\x", "..\\..\\x", "x"},
        {"a:b/c?*.txt", "a:b/c?*.txt", "b/c__.txt"},
        {"x/a:b<|>\"", "x/a:b<|>\"", "x/a_b____"},
        {"dots.../x", "dots.../x", "dots/x"},
        {"...", "...", ""},
    };
    for (const auto& c : cases) {
        // The style is an argument, so both sets of rules are tested on whichever platform runs
        // this.
        EXPECT_EQ(member_path::confine(c.name, PathStyle::posix), c.posix) << c.name;
        EXPECT_EQ(member_path::confine(c.name, PathStyle::windows), c.windows) << c.name;
    }
}

TEST(MemberPath, TarPathsThatLeaveAreToldByThePlatformRules) {
    struct Case {
        std::string name;
        bool posix_escapes, windows_escapes;
    };
    // On Windows a drive or a root counts as leaving, and so does a ".." step even where the path
    // would end up inside, as in "a\..\x". Dots that are only part of a name, as in "..a/b..", do
    // not.
    const Case cases[] = {
        {"tc/bin/x", false, false}, {"../x", true, true},      {"a/../../x", true, true},
        {"/abs", true, true},       {"\\abs", false, true},    {"C:\\x", false, true},
        {"C:x", false, true},       {"a\\..\\x", false, true}, {"..a/b..", false, false},
        {"./x", false, false},
    };
    for (const auto& c : cases) {
        // escape_reason answers an empty string for a path that stays inside, so the tests only
        // look at whether there is a reason, not at its wording.
        EXPECT_EQ(!member_path::escape_reason(c.name, PathStyle::posix).empty(), c.posix_escapes)
            << c.name;
        EXPECT_EQ(!member_path::escape_reason(c.name, PathStyle::windows).empty(),
                  c.windows_escapes)
            << c.name;
    }
}

TEST(Archive, MembersThatDoNotMatchTheirCrcFail) {
    const std::string damaged = "the data of the member that is damaged in the archive";
    // The stored formats keep the data uncompressed, so damage_stored_data can find the text in
    // the archive file. The structure stays readable and only the checksum tells that the data is
    // wrong.
    for (const auto& k : {KindCase{ArchiveKind::zip, Format::zip_stored, ".zip"},
                          KindCase{ArchiveKind::seven_zip, Format::seven_zip_stored, ".7z"}}) {
        SCOPED_TRACE(k.ext);
        TempDir tmp;
        auto path = tmp / (std::string("a") + k.ext);
        make_archive(path, k.format, {file("a", "first"), file("b", damaged)});
        damage_stored_data(path, damaged);
        Archive archive(path.string(), k.kind);
        auto dst = (tmp / "dst").string();
        archive.extract(0, dst);
        // Caught by hand because the text is checked as well: it must name the member and the CRC.
        // ADD_FAILURE covers the case that nothing is thrown.
        try {
            archive.extract(1, dst);
            ADD_FAILURE() << "the damaged member was unpacked";
        } catch (const ArchiveError& e) {
            EXPECT_NE(std::string(e.what()).find("member 'b'"), std::string::npos) << e.what();
            EXPECT_NE(std::string(e.what()).find("CRC"), std::string::npos) << e.what();
        }
        EXPECT_EQ(read_file(tmp / "dst/a"), "first");
    }
}

TEST(Archive, DevicesAndFifosAreRefused) {
    const Member specials[] = {special(Member::Type::char_device, "dev/null"),
                               special(Member::Type::block_device, "dev/disk"),
                               special(Member::Type::fifo, "dev/fifo")};
    // Runs parallel to specials: entry c here is the wording expected for specials[c], so both
    // arrays must keep the same order and length.
    const char* what[] = {"a character device", "a block device", "a FIFO"};
    // The two tar kinds only, as tar is the format here that has records for devices and FIFOs.
    for (const auto& k : {kAllKinds[1], kAllKinds[2]}) {
        for (std::size_t c = 0; c < std::size(specials); ++c) {
            SCOPED_TRACE(std::string(k.ext) + " " + specials[c].name);
            TempDir tmp;
            auto path = tmp / (std::string("a") + k.ext);
            make_archive(path, k.format, {folder("dev"), specials[c]});
            Archive archive(path.string(), k.kind);
            auto dst = (tmp / "dst").string();
            // The folder itself unpacks, so the emptiness check at the end looks at a folder that
            // exists and shows that the refused member left nothing in it.
            archive.extract(0, dst);
            try {
                archive.extract(1, dst);
                ADD_FAILURE() << "the member was made";
            } catch (const ArchiveError& e) {
                EXPECT_EQ(std::string(e.what()), "member '" + specials[c].name + "' is " +
                                                     what[c] +
                                                     ", which is not unpacked from an archive");
            }
            archive.close();
            EXPECT_TRUE(fs::is_empty(tmp / "dst/dev"));
        }
    }
}

TEST(Archive, FailureTextsSayWhatFailed) {
    TempDir tmp;
    write_file(tmp / "empty.zip", "");
    // An xz tar under a .zip name, opened as a zip: a file with content, but of the wrong format,
    // next to the one with no content.
    make_archive(tmp / "tar.zip", Format::tar_xz, {file("a", "A")});
    for (const char* name : {"empty.zip", "tar.zip"}) {
        SCOPED_TRACE(name);
        try {
            Archive archive((tmp / name).string(), ArchiveKind::zip);
            archive.members();
            ADD_FAILURE() << "opened";
        } catch (const ArchiveError& e) {
            // libarchive's own text, with no system text of an unrelated errno after it.
            EXPECT_EQ(std::string(e.what()).find(':'), std::string::npos) << e.what();
            EXPECT_FALSE(std::string(e.what()).empty());
        }
    }
    try {
        // Only the constructor stands in this block, so a missing file has to be reported on
        // opening and not at the first listing.
        Archive archive((tmp / "missing.7z").string(), ArchiveKind::seven_zip);
        ADD_FAILURE() << "opened";
    } catch (const ArchiveError& e) {
        // The expected words come from strerror because they differ between systems.
        EXPECT_NE(std::string(e.what()).find(std::strerror(ENOENT)), std::string::npos)
            << e.what();
    }
    // A refused hard link is named, with its target.
    make_archive(tmp / "h.tar.xz", Format::tar_xz,
                 {file("ok", "1"), hardlink_to("tc/h", "../outside/secret")});
    Archive archive((tmp / "h.tar.xz").string(), ArchiveKind::tar_xz);
    archive.extract(0, (tmp / "dst").string());
    try {
        archive.extract(1, (tmp / "dst").string());
        ADD_FAILURE() << "unpacked";
    } catch (const ArchiveError& e) {
        std::string text = e.what();
        // rfind with position 0 tries only the start of the string, so this asks whether the text
        // begins with the member's name.
        EXPECT_EQ(text.rfind("member 'tc/h' ", 0), 0u) << text;
        EXPECT_NE(text.find("'../outside/secret'"), std::string::npos) << text;
    }
}

TEST(Archive, ZipNamesWithoutTheUtf8FlagAreUtf8WhenTheyReadSoAndCodePage437Otherwise) {
    TempDir tmp;
    struct Case {
        RawZipMember member;
        std::string name;
    };
    // A member is given as its stored name, the UTF-8 flag, the name in the extra field and its
    // data, followed by the name expected. In the third case the byte \x82 is not valid UTF-8 and
    // is read in code page 437, where it is é, so it comes out as \xc3\xa9. In the fourth the
    // extra field's name wins over the stored one.
    const Case cases[] = {
        {{"tc/donn\xc3\xa9" "es.txt", false, "", "1"}, "tc/donn\xc3\xa9" "es.txt"},
        {{"tc/\xe6\x97\xa5\xe6\x9c\xac\xe8\xaa\x9e.txt", false, "", "2"},
         "tc/\xe6\x97\xa5\xe6\x9c\xac\xe8\xaa\x9e.txt"},
        {{"tc/caf\x82-\x94.txt", false, "", "3"}, "tc/caf\xc3\xa9-\xc3\xb6.txt"},
        {{"tc/\x94\x81.txt", false, "tc/\xd0\xb6.txt", "4"}, "tc/\xd0\xb6.txt"},
        {{"tc/flagged-\xc3\xa9.txt", true, "", "5"}, "tc/flagged-\xc3\xa9.txt"},
        // What Info-ZIP's zip writes for a UTF-8 name: no flag, the same name in the field.
        {{"tc/\xc3\xa9t\xc3\xa9.txt", false, "tc/\xc3\xa9t\xc3\xa9.txt", "6"}, "tc/\xc3\xa9t\xc3\xa9.txt"},
    };
    std::vector<RawZipMember> members;
    std::vector<std::string> names;
    for (const auto& c : cases) {
        members.push_back(c.member);
        names.push_back(c.name);
    }
    make_raw_zip(tmp / "a.zip", members);
    Archive archive((tmp / "a.zip").string(), ArchiveKind::zip);
    // Compared without sorting, so names must also come in the order they were written.
    EXPECT_EQ(archive.members(), names);
    extract_all(archive, tmp / "dst");
    // The data differs from case to case, so two members unpacked under each other's names would
    // be noticed.
    for (const auto& c : cases) EXPECT_EQ(read_file(at(tmp / "dst", c.name)), c.member.data) << c.name;
}

TEST(Archive, InfoZipNamesUnpackAsTheyWereWritten) {
    if (!tools_available()) GTEST_SKIP() << "zip, tar and 7z are not installed";
    TempDir tmp;
    const std::vector<std::string> names = {"tc/donn\xc3\xa9" "es.txt",
                                            "tc/\xe6\x97\xa5\xe6\x9c\xac\xe8\xaa\x9e.txt"};
    // Each file holds its own name, so the check after unpacking finds a mix-up as well as a
    // missing file.
    for (const auto& n : names) write_file(at(tmp / "src", n), n);
    for (const char* locale : {"C", "C.UTF-8"}) {
        SCOPED_TRACE(locale);
        // zip adds to an archive that already exists, so the one from the previous locale would
        // mix with the new one. On the first pass there is nothing to remove, which fs::remove
        // accepts.
        fs::remove(tmp / "a.zip");
        run("cd " + quoted(tmp / "src") + " && LC_ALL=" + locale + " zip -qr ../a.zip tc");
        Archive archive((tmp / "a.zip").string(), ArchiveKind::zip);
        auto dst = tmp / (std::string("dst-") + locale);
        extract_all(archive, dst);
        for (const auto& n : names) EXPECT_EQ(read_file(at(dst, n)), n);
    }
}

TEST(Archive, TarNamesThatAreNotUtf8KeepEveryCharacterThatCanBeRead) {
    // \xe9 followed by "-" is not valid UTF-8, while \xc3\xa4 is. On Windows only the first
    // becomes U+FFFD (\xef\xbf\xbd); treating the whole name as Latin-1 would spoil the second.
    const std::string stored = "tc/caf\xe9-\xc3\xa4.txt";
    // POSIX writes the name's own bytes; Windows needs characters, and replaces what is none.
    const std::string expected = native_path_style() == PathStyle::posix
                                     ? stored
                                     : std::string("tc/caf\xef\xbf\xbd-\xc3\xa4.txt");
    // One set of tar bytes is compressed both ways, so the two kinds read the same records and a
    // difference can only come from how they are opened.
    auto tar = raw_ustar({file(stored, "latin-1")});
    TempDir tmp;
    write_file(tmp / "a.tar.xz", xz_compress(tar));
    write_file(tmp / "a.tar.bz2", bzip2_compress(tar));
    for (const auto& k : {kAllKinds[1], kAllKinds[2]}) {
        SCOPED_TRACE(k.ext);
        Archive archive((tmp / (std::string("a") + k.ext)).string(), k.kind);
        EXPECT_EQ(archive.members(), std::vector<std::string>{expected});
        auto dst = tmp / (std::string("dst") + k.ext);
        extract_all(archive, dst);
        EXPECT_EQ(read_file(at(dst, expected)), "latin-1");
    }
}

TEST(Archive, LinksTheSystemWillNotMakeAreUnpackedAsCopiesOfTheirTargets) {
    // The file link comes before its target, the folder link before the folder's last file.
    const std::vector<Member> members = {
        folder("tc"),
        folder("tc/lib"),
        symlink_to("tc/lib/libfoo.so", "libfoo.so.1"),
        file("tc/lib/libfoo.so.1", "library"),
        symlink_to("tc/lib64", "lib"),
        file("tc/lib/extra.txt", "extra"),
    };
    for (const auto& k : {kAllKinds[2], kAllKinds[3]}) {
        SCOPED_TRACE(k.ext);
        TempDir tmp;
        auto path = tmp / (std::string("a") + k.ext);
        make_archive(path, k.format, members);
        Archive archive(path.string(), k.kind);
        std::vector<std::string> notices;
        // Set before extracting, as the lines are handed over while the archive works.
        archive.on_notice([&](const std::string& line) { notices.push_back(line); });
        auto dst = tmp / "dst";
        extract_all(archive, dst);
        // With links available they must be real links and no notice may come; the rest of the
        // loop is for systems that make copies instead.
        if (platform_makes_symlinks(tmp.path())) {
            EXPECT_TRUE(fs::is_symlink(dst / "tc/lib/libfoo.so"));
            EXPECT_TRUE(fs::is_symlink(dst / "tc/lib64"));
            EXPECT_TRUE(notices.empty());
            continue;
        }
        EXPECT_EQ(read_file(dst / "tc/lib/libfoo.so"), "library");
        EXPECT_TRUE(fs::is_directory(dst / "tc/lib64"));
        EXPECT_EQ(read_file(dst / "tc/lib64/libfoo.so.1"), "library");
        EXPECT_EQ(read_file(dst / "tc/lib64/libfoo.so"), "library");
        // This file comes after the lib64 link in the archive, so a copy made at the moment the
        // link was met would lack it.
        EXPECT_EQ(read_file(dst / "tc/lib64/extra.txt"), "extra");
        // One notice for each link, in archive order, with the link's path in the archive and its
        // target as stored, not resolved.
        EXPECT_EQ(notices, (std::vector<std::string>{
                               "Cannot create the symbolic link tc/lib/libfoo.so: unpacked a "
                               "copy of libfoo.so.1 in its place",
                               "Cannot create the symbolic link tc/lib64: unpacked a copy of lib "
                               "in its place"}));
    }
}

TEST(Archive, LinksStandingForCopiesMustLeadToMembersInside) {
    TempDir tmp;
    if (platform_makes_symlinks(tmp.path())) GTEST_SKIP() << "symbolic links are made here";
    // The target really exists, so the first case is refused for where it leads and not for being
    // absent. From dst/tc, "../../outside/secret" comes out beside dst, at this file.
    write_file(tmp / "outside/secret", "secret");
    struct Case {
        Member link;
        std::string failure;
    };
    const Case cases[] = {
        {symlink_to("tc/out", "../../outside/secret"),
         "member 'tc/out' is a symbolic link to '../../outside/secret', which leads outside the "
         "destination folder"},
        {symlink_to("tc/gone", "missing"),
         "member 'tc/gone' is a symbolic link to 'missing', which is not in the destination "
         "folder"},
        {symlink_to("tc/self", ".."),
         "member 'tc/self' is a symbolic link to '..', which holds the link itself"},
    };
    for (const auto& k : {kAllKinds[2], kAllKinds[3]}) {
        for (std::size_t c = 0; c < std::size(cases); ++c) {
            SCOPED_TRACE(std::string(k.ext) + " case " + std::to_string(c));
            auto path = tmp / ("a" + std::to_string(c) + k.ext);
            make_archive(path, k.format, {folder("tc"), file("tc/ok", "1"), cases[c].link});
            auto dst = tmp / ("dst" + std::to_string(c) + k.ext);
            try {
                Archive archive(path.string(), k.kind);
                // The failure may come from an extract() or from the close() that ends
                // extract_all; the test accepts both.
                extract_all(archive, dst);
                ADD_FAILURE() << "unpacked";
            } catch (const ArchiveError& e) {
                EXPECT_EQ(std::string(e.what()), cases[c].failure);
            }
            // The member before the link stays unpacked, and the refused link leaves neither a
            // file nor a partial copy under its name.
            EXPECT_EQ(read_file(dst / "tc/ok"), "1");
            EXPECT_FALSE(fs::exists(dst / cases[c].link.name));
        }
    }
}
