#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

#include "platform/Archive.hpp"
#include "support/ArchiveMaker.hpp"
#include "support/TempDir.hpp"

using namespace platform;
using namespace testsupport;
namespace fs = std::filesystem;

namespace {

// A small file system of its own (a tmpfs), where the machine lets the test mount one.
class SmallFileSystem {
public:
    SmallFileSystem(const fs::path& at, const std::string& options) : at_(at) {
        fs::create_directories(at);
        mounted_ = geteuid() == 0 && ::mount("tmpfs", at.c_str(), "tmpfs", 0, options.c_str()) == 0;
    }
    ~SmallFileSystem() {
        if (mounted_) ::umount2(at_.c_str(), MNT_DETACH);
    }
    SmallFileSystem(const SmallFileSystem&) = delete;
    SmallFileSystem& operator=(const SmallFileSystem&) = delete;
    bool mounted() const { return mounted_; }

private:
    fs::path at_;
    bool mounted_ = false;
};

std::string failure_of(Archive& archive, std::size_t index, const fs::path& dst) {
    try {
        archive.extract(index, dst.string());
    } catch (const ArchiveError& e) {
        return e.what();
    }
    return "";
}

}  // namespace

TEST(ArchivePosix, AFullDiskFailsTheMemberWithTheSystemsText) {
    TempDir tmp;
    SmallFileSystem small(tmp / "dst", "size=256k");
    if (!small.mounted()) GTEST_SKIP() << "cannot mount a small file system here (needs root)";
    const std::string big(2 << 20, 'x');
    for (auto kind : {std::pair{ArchiveKind::zip, Format::zip},
                      std::pair{ArchiveKind::tar_xz, Format::tar_xz},
                      std::pair{ArchiveKind::seven_zip, Format::seven_zip}}) {
        auto path = tmp / "a.archive";
        make_archive(path, kind.second, {file("small", "s"), file("tc/big", big)});
        Archive archive(path.string(), kind.first);
        auto members = archive.members();
        std::string failure;
        for (std::size_t i = 0; i < members.size() && failure.empty(); ++i)
            failure = failure_of(archive, i, tmp / "dst");
        EXPECT_EQ(failure.rfind("cannot unpack member 'tc/big': ", 0), 0u) << failure;
        EXPECT_NE(failure.find(std::strerror(ENOSPC)), std::string::npos) << failure;
        fs::remove_all(tmp / "dst/tc");
    }
}

TEST(ArchivePosix, FailuresToCreateSayWhy) {
    TempDir tmp;
    const std::string long_part(300, 'n');
    make_archive(tmp / "long.tar.xz", Format::tar_xz, {file("tc/" + long_part, "x")});
    Archive archive((tmp / "long.tar.xz").string(), ArchiveKind::tar_xz);
    auto failure = failure_of(archive, 0, tmp / "dst");
    EXPECT_NE(failure.find("member 'tc/" + long_part + "'"), std::string::npos) << failure;
    EXPECT_NE(failure.find(std::strerror(ENAMETOOLONG)), std::string::npos) << failure;

    SmallFileSystem read_only(tmp / "ro", "size=64k,mode=0755");
    if (!read_only.mounted()) GTEST_SKIP() << "cannot mount a small file system here (needs root)";
    fs::create_directories(tmp / "ro/dst");
    ASSERT_EQ(::mount(nullptr, (tmp / "ro").c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr), 0);
    make_archive(tmp / "a.zip", Format::zip, {file("x", "x")});
    Archive zip((tmp / "a.zip").string(), ArchiveKind::zip);
    failure = failure_of(zip, 0, tmp / "ro/dst");
    EXPECT_NE(failure.find("member 'x'"), std::string::npos) << failure;
    EXPECT_NE(failure.find(std::strerror(EROFS)), std::string::npos) << failure;
}

TEST(ArchivePosix, SetIdAndStickyBitsAreDroppedAndExecutableBitsKept) {
    TempDir tmp;
    struct Case {
        const char* name;
        int stored, written;
    };
    const Case cases[] = {{"suid", 04755, 0755}, {"sgid", 02750, 0750},
                          {"sticky", 01777, 0777}, {"plain", 0640, 0640}};
    for (const auto& k : {std::pair{ArchiveKind::tar_bzip2, Format::tar_bzip2},
                          std::pair{ArchiveKind::tar_xz, Format::tar_xz},
                          std::pair{ArchiveKind::zip, Format::zip}}) {
        std::vector<Member> members;
        for (const auto& c : cases) members.push_back(file(c.name, "x", c.stored));
        auto path = tmp / "a.archive";
        make_archive(path, k.second, members);
        Archive archive(path.string(), k.first);
        auto dst = tmp / "dst";
        for (std::size_t i = 0; i < members.size(); ++i) archive.extract(i, dst.string());
        archive.close();
        for (const auto& c : cases) {
            struct stat st {};
            ASSERT_EQ(::stat((dst / c.name).c_str(), &st), 0);
            EXPECT_EQ(st.st_mode & 07777, static_cast<mode_t>(c.written)) << c.name;
        }
        fs::remove_all(dst);
    }
}
