/*
 * Exercises a staging folder that lies inside its destination: tests write files below path(), and
 * commit() moves them into the destination and merges them with what is there. A Staging that ends
 * without commit() removes its folder and leaves the destination as it was. The fixture gives each
 * test its own temporary directory, where `dst` does not exist until something is written to it.
 * remove_tree is tested by itself at the end.
 */
#include "platform/Staging.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <set>

#include "platform/Archive.hpp"
#include "platform/Paths.hpp"
#include "support/TempDir.hpp"

using namespace testsupport;
namespace fs = std::filesystem;

namespace {

// Lists direct entries only. A set is used because directory_iterator gives them in no fixed
// order.
std::set<std::string> names_in(const fs::path& folder) {
    std::set<std::string> out;
    for (const auto& e : fs::directory_iterator(folder))
        out.insert(platform::path_utf8(e.path().filename()));
    return out;
}

class StagingTest : public testing::Test {
protected:
    TempDir dir;
    // Built from `dir`, so it must stay declared after it: members are initialised in the order of
    // declaration.
    fs::path dst = dir / "toolchain";
    fs::path staged(const platform::Staging& s, const std::string& rel) const {
        return platform::utf8_path(s.path()) / rel;
    }
};

}  // namespace

TEST_F(StagingTest, CommitMergesFoldersOverwritesFilesAndLeavesTheRest) {
    write_file(dst / "0.9.0/bin/west", "old version");
    write_file(dst / "shared/keep.txt", "keep");
    // The old text is longer than the new one, so a file overwritten without being cut to length
    // would show a leftover tail.
    write_file(dst / "shared/readme.txt", "an older readme, longer than the new one");
    write_file(dst / "notes.txt", "mine");
    {
        platform::Staging s(platform::path_utf8(dst), ".staging");
        EXPECT_EQ(fs::path(platform::utf8_path(s.path())), dst / ".staging");
        write_file(staged(s, "1.2.3/bin/west"), "new version");
        write_file(staged(s, "shared/readme.txt"), "new");
        write_file(staged(s, "shared/sub/added.txt"), "added");
        s.commit();
        // Checked while `s` still lives, which shows that commit() itself removes the folder and
        // does not leave it to the destructor.
        EXPECT_FALSE(fs::exists(dst / ".staging"));
    }
    EXPECT_EQ(names_in(dst), (std::set<std::string>{"0.9.0", "1.2.3", "notes.txt", "shared"}));
    EXPECT_EQ(read_file(dst / "1.2.3/bin/west"), "new version");
    EXPECT_EQ(read_file(dst / "0.9.0/bin/west"), "old version");
    EXPECT_EQ(read_file(dst / "shared/readme.txt"), "new");
    EXPECT_EQ(read_file(dst / "shared/keep.txt"), "keep");
    EXPECT_EQ(read_file(dst / "shared/sub/added.txt"), "added");
    EXPECT_EQ(read_file(dst / "notes.txt"), "mine");
}

TEST_F(StagingTest, WithoutCommitNothingReachesTheDestination) {
    write_file(dst / "0.9.0/bin/west", "old version");
    {
        platform::Staging s(platform::path_utf8(dst), ".staging");
        write_file(staged(s, "1.2.3/bin/west"), "half");
        write_file(staged(s, "1.2.3/lib/ro.txt"), "read-only");
        fs::permissions(staged(s, "1.2.3/lib/ro.txt"), fs::perms::owner_read);
        // On POSIX, entries cannot be deleted from a folder without write permission, so the
        // clean-up has to give that permission back before it can empty lib.
        fs::permissions(staged(s, "1.2.3/lib"), fs::perms::owner_read | fs::perms::owner_exec);
    }
    EXPECT_EQ(names_in(dst), std::set<std::string>{"0.9.0"});
    EXPECT_EQ(read_file(dst / "0.9.0/bin/west"), "old version");
}

TEST_F(StagingTest, ALeftoverIsRemovedWhenTheNextStagingStarts) {
    write_file(dst / ".staging/1.2.3/bin/west", "from a killed run");
    platform::Staging s(platform::path_utf8(dst), ".staging");
    // The constructor empties what a killed run left, so old files cannot slip into the next
    // commit.
    EXPECT_TRUE(fs::is_empty(platform::utf8_path(s.path())));
}

TEST_F(StagingTest, TheDestinationIsCreatedWhenMissing) {
    // Neither `new` nor `toolchain` exists, so the missing parent has to be created as well.
    platform::Staging s(platform::path_utf8(dir / "new" / "toolchain"), ".staging");
    write_file(staged(s, "1.2.3/x"), "x");
    s.commit();
    EXPECT_EQ(read_file(dir / "new" / "toolchain" / "1.2.3" / "x"), "x");
}

TEST_F(StagingTest, ReadOnlyFoldersAndFilesMoveAndKeepTheirPermissions) {
    write_file(dst / "shared/old.txt", "old");
    platform::Staging s(platform::path_utf8(dst), ".staging");
    write_file(staged(s, "1.2.3/bin/tool"), "tool");
    write_file(staged(s, "shared/new.txt"), "new");
    const auto locked = fs::perms::owner_read | fs::perms::owner_exec;
    fs::permissions(staged(s, "1.2.3/bin/tool"), fs::perms::owner_read);
    fs::permissions(staged(s, "1.2.3/bin"), locked);
    // `shared` exists on both sides, so its entries are moved one by one. POSIX forbids taking
    // entries out of a folder without write permission, so commit() has to lift the lock for the
    // move.
    fs::permissions(staged(s, "shared"), locked);
    s.commit();
    EXPECT_EQ(read_file(dst / "1.2.3/bin/tool"), "tool");
    EXPECT_EQ(read_file(dst / "shared/new.txt"), "new");
    EXPECT_EQ(read_file(dst / "shared/old.txt"), "old");
    if (platform::native_path_style() == platform::PathStyle::posix) {
        EXPECT_EQ(fs::status(dst / "1.2.3/bin").permissions() & fs::perms::all, locked);
        // The destination had its own `shared` with ordinary permissions; after the merge it
        // carries those of the staged folder.
        EXPECT_EQ(fs::status(dst / "shared").permissions() & fs::perms::all, locked);
    }
    // Deleting the entries needs writable folders, so the permissions are given back before the
    // temporary directory goes.
    fs::permissions(dst / "shared", fs::perms::owner_all);
    fs::permissions(dst / "1.2.3/bin", fs::perms::owner_all);
}

TEST_F(StagingTest, ALinkInTheWayIsReplacedAndNeverFollowed) {
    fs::create_directories(dst);
    write_file(dir / "elsewhere/precious.txt", "precious");
    std::error_code ec;
    fs::create_directory_symlink(dir / "elsewhere", dst / "1.2.3", ec);
    // The second link is tried only if the first succeeded, so `ec` keeps the first error and one
    // check covers both.
    if (!ec) fs::create_symlink(dir / "elsewhere/precious.txt", dst / "readme.txt", ec);
    if (ec) GTEST_SKIP() << "no symbolic links here";
    platform::Staging s(platform::path_utf8(dst), ".staging");
    write_file(staged(s, "1.2.3/precious.txt"), "mine");
    write_file(staged(s, "readme.txt"), "readme");
    s.commit();
    // Had the link been followed, the staged "mine" would have gone through 1.2.3 into
    // elsewhere/precious.txt. The last check of this test would then read "mine" there.
    EXPECT_FALSE(fs::is_symlink(dst / "1.2.3"));
    EXPECT_FALSE(fs::is_symlink(dst / "readme.txt"));
    EXPECT_EQ(read_file(dst / "1.2.3/precious.txt"), "mine");
    EXPECT_EQ(read_file(dst / "readme.txt"), "readme");
    EXPECT_EQ(read_file(dir / "elsewhere/precious.txt"), "precious");
}

TEST_F(StagingTest, AFolderWithEntriesIsNotReplacedByAFileAndNewEntriesWaitForTheOthers) {
    write_file(dst / "tools/keep.txt", "keep");
    platform::Staging s(platform::path_utf8(dst), ".staging");
    write_file(staged(s, "tools"), "a file where a folder is");
    write_file(staged(s, "1.2.3/bin/west"), "new");
    try {
        // The clash on `tools` must stop the commit before 1.2.3 appears: entries that the
        // destination lacks are moved only after those that meet an existing one.
        s.commit();
        ADD_FAILURE() << "the folder was replaced";
    } catch (const std::runtime_error& e) {
        EXPECT_NE(std::string(e.what()).find("tools"), std::string::npos) << e.what();
    }
    EXPECT_EQ(read_file(dst / "tools/keep.txt"), "keep");
    EXPECT_FALSE(fs::exists(dst / "1.2.3"));
}

TEST(RemoveTree, RemovesEverythingBelowButNoLinkTarget) {
    TempDir dir;
    write_file(dir / "tree/a/b/c.txt", "c");
    write_file(dir / "kept/precious.txt", "precious");
    fs::permissions(dir / "tree/a/b/c.txt", fs::perms::owner_read);
    fs::permissions(dir / "tree/a/b", fs::perms::owner_read | fs::perms::owner_exec);
    std::error_code no_links;  // where links cannot be made, the tree has none
    fs::create_directory_symlink(dir / "kept", dir / "tree/a/link", no_links);
    platform::remove_tree(dir / "tree");
    // symlink_status does not follow links, so even a dangling link left at this path would count
    // as existing.
    EXPECT_FALSE(fs::exists(fs::symlink_status(dir / "tree")));
    EXPECT_EQ(read_file(dir / "kept/precious.txt"), "precious");
    // The tree is gone by now, and removing a missing tree is no error.
    EXPECT_NO_THROW(platform::remove_tree(dir / "tree"));
}
