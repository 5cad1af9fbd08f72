/*
 * Drives extract_file and clear_staging of VelFileDL with archives built on the spot inside a
 * temporary folder. The fixture makes that folder the working directory, writes archives under
 * download and unpacks them into toolchain. A typical test then checks four things: the return
 * value or exception, the files on disk, the captured progress output and the debug log. The log
 * file is the state shared between steps. messages() rereads all of it, while new_messages() hands
 * out what was added since its own last call, so a loop over cases has to drain it once per case.
 * The later tests snapshot the destination to show that a failed or interrupted run leaves it
 * unchanged.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <map>
#include <regex>
#include <thread>

#include "lib/VelFileDL.hpp"
#include "lib/VelHandle.hpp"
#include "lib/VelLogger.hpp"
#include "platform/Archive.hpp"
#include "platform/Encoding.hpp"
#include "platform/Paths.hpp"
#include "platform/Progress.hpp"
#include "platform/Signals.hpp"
#include "support/ArchiveMaker.hpp"
#include "support/Capture.hpp"
#include "support/LogLines.hpp"
#include "support/RandomBytes.hpp"
#include "support/TempDir.hpp"

using namespace testsupport;
namespace fs = std::filesystem;

namespace {

// Member order matters: dir must exist before cwd, dl_dir and dst are initialised from it, and dl
// is declared after handle so that it is destroyed first, while the handle it was built from is
// still alive.
class ExtractTest : public testing::Test {
protected:
    TempDir dir;
    Cwd cwd{dir.path()};
    VelHandle handle;
    std::unique_ptr<VelFileDL> dl;
    fs::path dl_dir = dir / "download";
    fs::path dst = dir / "toolchain";

    // The logger is created in the constructor body, after cwd has taken effect, because its logs
    // folder is relative to the working directory. It is put into the handle before VelFileDL is
    // built on that handle.
    ExtractTest() {
        handle.vel_log = std::make_unique<VelLogger>();
        dl = std::make_unique<VelFileDL>(handle);
        fs::create_directories(dl_dir);
    }

    // Unpacks with the progress display's output captured.
    bool extract(const fs::path& src, std::string* shown = nullptr) {
        // The capture covers the whole call, and its text replaces the contents of *shown instead
        // of being appended, so one string can serve several calls.
        StdoutCapture capture;
        bool ok = dl->extract_file(platform::path_utf8(src), platform::path_utf8(dst));
        auto out = capture.take();
        if (shown) *shown = out;
        return ok;
    }

    // Returns the text after the location of every line that has the record layout. A line without
    // the prefix, such as the continuation of a message with a line break, is skipped.
    std::vector<std::string> messages() {
        static const std::regex line(R"(^[^\n]* - DEBUG - [^ ]+ - (.*)$)");
        std::vector<std::string> out;
        // A missing logs folder counts as no messages; directory_iterator would throw on it.
        if (!fs::exists(dir / "logs")) return out;
        for (const auto& e : fs::directory_iterator(dir / "logs")) {
            std::istringstream in(read_file(e.path()));
            for (std::string l; std::getline(in, l);) {
                // getline cuts at the line feed only, so a CR LF file leaves a carriage return
                // behind. The dot in the pattern does not match that character, and the whole line
                // would fail to match.
                if (!l.empty() && l.back() == '\r') l.pop_back();
                std::smatch m;
                l = platform::system_to_utf8(l);  // the log file is in the system's encoding
                if (std::regex_match(l, m, line)) out.push_back(m[1]);
            }
        }
        return out;
    }

    // How many messages new_messages() has already handed out. messages() leaves it alone, so
    // looking at the full log does not use anything up.
    std::size_t seen_ = 0;

    // The messages logged since the last call.
    std::vector<std::string> new_messages() {
        auto all = messages();
        // Slicing from seen_ relies on the log only growing during a test; were it to shrink, the
        // start would lie past the end.
        std::vector<std::string> fresh(all.begin() + static_cast<std::ptrdiff_t>(seen_), all.end());
        seen_ = all.size();
        return fresh;
    }

    // The one line logged since the last look, which must begin with `prefix` and say more.
    void expect_one_failure(const std::string& prefix) {
        auto log = new_messages();
        // The assertion leaves this helper only, not the calling test. It has to come first
        // because log[0] is read next.
        ASSERT_EQ(log.size(), 1u);
        EXPECT_TRUE(log[0].starts_with(prefix)) << log[0];
        // A strictly longer message proves that a reason follows the prefix; the prefix alone
        // would pass the check above.
        EXPECT_GT(log[0].size(), prefix.size()) << log[0];
    }
};

// The standard good content: a single top folder, an executable script one level deeper and a
// plain text file, so nesting and file contents can both be checked.
std::vector<Member> bundle() {
    return {folder("tc_1.2.3"), folder("tc_1.2.3/bin"), file("tc_1.2.3/bin/west", "run\n", 0755),
            file("tc_1.2.3/readme.txt", "hi\n")};
}

// Counts direct children only and throws when the folder is missing, which is why callers test
// fs::exists first.
std::size_t entries_in(const fs::path& p) {
    return static_cast<std::size_t>(
        std::distance(fs::directory_iterator(p), fs::directory_iterator()));
}

// True while this process holds the file open (only known where /proc tells it).
bool held_open(const fs::path& file) {
    // Without /proc the answer is false, so on such systems the check that uses it passes without
    // proving anything.
    if (!fs::exists("/proc/self/fd")) return false;
    for (const auto& fd : fs::directory_iterator("/proc/self/fd")) {
        // A descriptor can disappear between listing and reading. With the error code the failed
        // read yields an empty path, which equals no file, instead of an exception.
        std::error_code ec;
        if (fs::read_symlink(fd.path(), ec) == file) return true;
    }
    return false;
}

}  // namespace

TEST_F(ExtractTest, EachKindUnpacksIntoTheDestinationBehindTheProgressDisplay) {
    struct Case {
        std::string name;
        Format format;
    };
    // The last name is in capitals, so the kind has to be recognised without regard to case.
    const Case cases[] = {{"tc_1.2.3.zip", Format::zip},
                          {"tc_1.2.3.tar.bz2", Format::tar_bzip2},
                          {"tc_1.2.3.tar.xz", Format::tar_xz},
                          {"tc_1.2.3.7z", Format::seven_zip},
                          {"TC_1.2.3.ZIP", Format::zip}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Every case unpacks the same bundle, so files left by the case before would satisfy the
        // reads below even if nothing had been unpacked.
        fs::remove_all(dst);
        auto src = dl_dir / c.name;
        make_archive(src, c.format, bundle());
        std::string shown;
        EXPECT_TRUE(extract(src, &shown));
        EXPECT_EQ(read_file(dst / "tc_1.2.3/bin/west"), "run\n");
        EXPECT_EQ(read_file(dst / "tc_1.2.3/readme.txt"), "hi\n");
        EXPECT_TRUE(std::regex_search(shown, std::regex("^Installing .* 100%"))) << shown;
    }
    // Checked once after the loop: none of the five successful runs may have logged anything.
    EXPECT_EQ(messages(), std::vector<std::string>{});
}

TEST_F(ExtractTest, UnsupportedExtensionsAreNamedAndNothingIsOpened) {
    struct Case {
        std::string name, message;
    };
    // The message carries only the last extension, in lower case: tc.tar.gz gives .gz, not
    // .tar.gz. The last row shows that lowering goes beyond ASCII, as the bytes C3 84 (Ä) become
    // C3 A4 (ä).
    const Case cases[] = {
        {"tc.tar.gz", "Unsupported file type: .gz"},
        {"tc.tbz2", "Unsupported file type: .tbz2"},
        {"tc.RAR", "Unsupported file type: .rar"},
        {"tc.\xc3\x84Z", "Unsupported file type: .\xc3\xa4z"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto src = dl_dir / platform::utf8_path(c.name);
        // The content is a valid gzipped tar whatever the name says, so the refusal can only come
        // from the extension.
        make_archive(src, Format::tar_gzip, bundle());
        std::string shown;
        EXPECT_FALSE(extract(src, &shown));
        EXPECT_EQ(new_messages(), std::vector<std::string>{c.message});
        // No output at all means that the refusal comes before the progress display starts.
        EXPECT_EQ(shown, "");
    }
    // Without an extension the earlier copy would be the archive itself: here nothing is there.
    EXPECT_FALSE(extract(dl_dir / "tc"));
    EXPECT_EQ(new_messages(), std::vector<std::string>{"Unsupported file type: "});
    EXPECT_FALSE(fs::exists(dst));
}

TEST_F(ExtractTest, TheEarlierCopyIsRemovedFirstEvenForAnUnsupportedKind) {
    // An absolute archive path: the folder beside the archive, named like it.
    write_file(dl_dir / "tc.tar/old.txt", "old");
    // A folder of the same name below the destination is the counterexample: it must survive,
    // since for an absolute archive path the earlier copy is looked for beside the archive.
    write_file(dst / "tc.tar/keep.txt", "keep");
    make_archive(dl_dir / "tc.tar.gz", Format::tar_gzip, bundle());
    EXPECT_FALSE(extract(dl_dir / "tc.tar.gz"));
    EXPECT_FALSE(fs::exists(dl_dir / "tc.tar"));
    EXPECT_TRUE(fs::exists(dst / "tc.tar/keep.txt"));

    // A relative archive path: that path below the destination.
    write_file(dst / "download/tc_1.2.3/old.txt", "old");
    write_file(dl_dir / "tc_1.2.3/keep.txt", "keep");
    make_archive(dl_dir / "tc_1.2.3.zip", Format::zip, bundle());
    // The relative path is read from the working directory, which is dir, so the archive opened is
    // dir/download/tc_1.2.3.zip. The folder cleared is the same path without .zip, taken below
    // dst, and the one beside the archive stays.
    EXPECT_TRUE(extract("download/tc_1.2.3.zip"));
    EXPECT_FALSE(fs::exists(dst / "download/tc_1.2.3"));
    EXPECT_TRUE(fs::exists(dl_dir / "tc_1.2.3/keep.txt"));
    EXPECT_EQ(read_file(dst / "tc_1.2.3/readme.txt"), "hi\n");
}

TEST_F(ExtractTest, AnEarlierCopyThatCannotBeRemovedFailsAndNothingElseIsTouched) {
    make_archive(dl_dir / "tc.zip", Format::zip, bundle());
    write_file(dir / "elsewhere/precious.txt", "precious");
    struct Case {
        std::string what;
        std::function<void()> arrange;
        fs::path src;
        fs::path still_there;
    };
    // Rows run in order and build on each other: the last arranges nothing and relies on
    // installed/x written by the third. Its source, dst/.., has no extension, yet the expected
    // message is the extraction failure, so the earlier copy is dealt with before the kind is
    // judged.
    const Case cases[] = {
        {"a file in the way", [&] { write_file(dl_dir / "tc", "a file"); }, dl_dir / "tc.zip",
         dl_dir / "tc"},
        {"a link in the way",
         [&] {
             std::error_code ec;  // where links cannot be made, a file stands in
             fs::create_directory_symlink(dir / "elsewhere", dl_dir / "tc", ec);
             if (ec) write_file(dl_dir / "tc", "a file");
         },
         dl_dir / "tc.zip", dir / "elsewhere/precious.txt"},
        {"the destination itself",
         [&] {
             // Dropping .zip from dir/toolchain.zip gives dir/toolchain, which is dst itself, so
             // removing the earlier copy would wipe out the installation.
             write_file(dst / "installed/x", "x");
             make_archive(dir / "toolchain.zip", Format::zip, bundle());
         },
         dir / "toolchain.zip", dst / "installed/x"},
        {"a folder holding the destination", [] {}, dst / "..", dst / "installed/x"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::error_code ec;
        // Clears what the previous row put in the way. fs::remove takes away a link and not its
        // target, so elsewhere/precious.txt is untouched by this step.
        fs::remove(dl_dir / "tc", ec);
        c.arrange();
        EXPECT_FALSE(extract(c.src));
        expect_one_failure("Failed to extract " + c.src.string() + ": ");
        EXPECT_TRUE(fs::exists(c.still_there));
    }
}

TEST_F(ExtractTest, OpenFailuresAreLoggedWithTheArchivePathAsPassed) {
    // A sound bzip2 stream with no tar inside: the extension is accepted and the failure comes
    // from the content.
    make_archive(dl_dir / "notes.bz2", Format::bzip2_only, {file("notes", std::string(5000, 'n'))});
    write_file(dl_dir / "broken.7z", "7z but not really");
    // Three ways to fail at opening: wrong content, no file at all and text that is no 7z archive.
    // Each must give exactly one log line with the path in it.
    for (const std::string name : {"notes.bz2", "missing.tar.xz", "broken.7z"}) {
        SCOPED_TRACE(name);
        EXPECT_FALSE(extract(dl_dir / name));
        expect_one_failure("Failed to extract " + (dl_dir / name).string() + ": ");
    }
}

TEST_F(ExtractTest, AnEmptyArchiveShowsTheTaskAndSucceeds) {
    make_archive(dl_dir / "empty.7z", Format::seven_zip, {});
    std::string shown;
    EXPECT_TRUE(extract(dl_dir / "empty.7z", &shown));
    // A total of 0: nothing to do, so the task is complete.
    EXPECT_TRUE(std::regex_match(shown, std::regex("Installing (━)+ 100% 0:00:00\n"))) << shown;
    // Both outcomes are accepted, as an empty archive may or may not cause the destination to be
    // created.
    EXPECT_TRUE(!fs::exists(dst) || entries_in(dst) == 0);
}

TEST_F(ExtractTest, MembersLeavingTheDestinationFailTarButAreConfinedInZip) {
    fs::create_directories(dst);
    // The good member comes first, so it can have been unpacked by the time ../x is refused; the
    // check on ok then shows that it was taken back.
    make_archive(dl_dir / "bad.tar.xz", Format::tar_xz, {file("ok", "1"), file("../x", "bad")});
    EXPECT_FALSE(extract(dl_dir / "bad.tar.xz"));
    expect_one_failure("Failed to extract " + (dl_dir / "bad.tar.xz").string() + ": ");
    EXPECT_FALSE(fs::exists(dst / "ok")) << "nothing of a failed archive is left";
    EXPECT_FALSE(fs::exists(dir / "x"));

    // In a zip the leading .. is dropped instead of refused, so ../x ends up as dst/x and the call
    // succeeds.
    make_archive(dl_dir / "bad.zip", Format::zip, {file("ok", "1"), file("../x", "fine")});
    EXPECT_TRUE(extract(dl_dir / "bad.zip"));
    EXPECT_EQ(read_file(dst / "x"), "fine");
    EXPECT_FALSE(fs::exists(dir / "x"));
}

TEST_F(ExtractTest, ExistingFilesAreOverwrittenAndOthersLeftAlone) {
    // The old text is longer than the new one on purpose: if the file were written over without
    // being cut short, the tail of the old text would remain after "hi\n".
    write_file(dst / "tc_1.2.3/readme.txt", "an older readme, longer than the new one");
    write_file(dst / "tc_1.2.3/local.cfg", "mine");
    make_archive(dl_dir / "tc_1.2.3.tar.bz2", Format::tar_bzip2, bundle());
    EXPECT_TRUE(extract(dl_dir / "tc_1.2.3.tar.bz2")) << testing::PrintToString(messages());
    EXPECT_EQ(read_file(dst / "tc_1.2.3/readme.txt"), "hi\n");
    EXPECT_EQ(read_file(dst / "tc_1.2.3/local.cfg"), "mine");
}

TEST_F(ExtractTest, AFailureAtTheTenthOfTwentyMembersLeavesNoneOfThem) {
    std::vector<Member> members;
    for (int i = 0; i < 20; ++i)
        members.push_back(file("m" + std::to_string(i), std::string(3000, char('a' + i))));
    auto src = dl_dir / "tc.zip";
    make_archive(src, Format::zip, members);
    // Numbering starts at m0, so m9 is the tenth member and nine sound ones come before it.
    damage_zip_member(src, "m9");
    std::string shown;
    EXPECT_FALSE(extract(src, &shown));
    expect_one_failure("Failed to extract " + src.string() + ": ");
    EXPECT_TRUE(!fs::exists(dst) || entries_in(dst) == 0);
    EXPECT_TRUE(shown.starts_with("Installing ")) << shown;
}

TEST_F(ExtractTest, TheInterruptPassesAfterTheDisplayStopsAndTheArchiveCloses) {
    auto src = dl_dir / "tc.zip";
    make_archive(src, Format::zip, bundle());
    // Raised before the call, so the interrupt is already pending when extraction starts.
    platform::raise_interrupt();
    {
        StdoutCapture capture;
        EXPECT_THROW(dl->extract_file(src.string(), dst.string()), platform::Interrupted);
    }
    // Throwing must also use up the interrupt; one still pending could hit the next operation.
    EXPECT_FALSE(platform::interrupt_pending());
    EXPECT_FALSE(held_open(src));
    StdoutCapture capture;
    // Starting another display on the same console shows that the first one was stopped on the way
    // out of the exception.
    platform::Progress next(dl->console);
    EXPECT_NO_THROW(next.start());
    next.stop();
    EXPECT_EQ(messages(), std::vector<std::string>{});
}

TEST_F(ExtractTest, ALinkTheSystemWillNotMakeIsACopyWithOneLogLine) {
    std::error_code ec;
    fs::create_symlink("target", dir / "probe-link", ec);
    // The probe link may dangle, since its target is never needed. Where it can be made the
    // fallback to a copy cannot occur, so the test is skipped.
    if (!ec) GTEST_SKIP() << "symbolic links are made here";
    auto src = dl_dir / "tc_1.2.3.tar.xz";
    // The link comes before the file it names, so its copy depends on a member that is unpacked
    // later.
    make_archive(src, Format::tar_xz,
                 {folder("tc_1.2.3"), symlink_to("tc_1.2.3/gcc", "gcc-12"),
                  file("tc_1.2.3/gcc-12", "compiler")});
    ASSERT_TRUE(extract(src));
    EXPECT_EQ(read_file(dst / "tc_1.2.3/gcc"), "compiler");
    EXPECT_EQ(new_messages(),
              std::vector<std::string>{as_logged("Cannot create the symbolic link tc_1.2.3/gcc: "
                                                 "unpacked a copy of gcc-12 in its place")});
}

namespace {

// Uses the index as the seed, so a test can work out the content again: m2 of size 10 is
// random_bytes(10, 2). Random bytes hardly compress, which keeps the archive about as large as its
// content and makes cutting it in half meaningful.
std::vector<Member> many_members(int n, std::size_t size) {
    std::vector<Member> members{folder("1.2.3")};
    for (int i = 0; i < n; ++i)
        members.push_back(file("1.2.3/m" + std::to_string(i), random_bytes(size, unsigned(i))));
    return members;
}

void keep_first_half(const fs::path& archive) {
    auto bytes = read_file(archive);
    write_file(archive, bytes.substr(0, bytes.size() / 2));
}

// What a folder holds, every file with its content.
std::map<std::string, std::string> tree_of(const fs::path& root) {
    std::map<std::string, std::string> out;
    if (!fs::exists(root)) return out;
    for (const auto& e : fs::recursive_directory_iterator(root)) {
        auto rel = platform::path_utf8(fs::relative(e.path(), root));
        std::replace(rel.begin(), rel.end(), '\\', '/');
        out[rel] = fs::is_regular_file(e.symlink_status()) ? read_file(e.path()) : "/";
    }
    return out;
}

}  // namespace

TEST_F(ExtractTest, AfterAnyFailureTheDestinationHoldsWhatItHeldAndAGoodArchiveThenInstalls) {
    struct Case {
        std::string what, name;
        Format format;
        std::function<void(const fs::path&)> spoil;
        bool interrupt = false;
    };
    const Case cases[] = {
        {"a truncated tar.bz2", "tc_1.2.3.tar.bz2", Format::tar_bzip2, keep_first_half},
        {"a truncated tar.xz", "tc_1.2.3.tar.xz", Format::tar_xz, keep_first_half},
        {"a damaged member", "tc_1.2.3.zip", Format::zip,
         [](const fs::path& a) { damage_zip_member(a, "1.2.3/m30"); }},
        {"a refused member", "tc_1.2.3.tar.xz", Format::tar_xz,
         [](const fs::path& a) {
             // Builds the archive anew with the refused member last, so forty good ones precede it
             // and there is something to undo.
             auto members = many_members(40, 2000);
             members.push_back(file("../outside", "x"));
             make_archive(a, Format::tar_xz, members);
         }},
        {"an interrupt", "tc_1.2.3.tar.xz", Format::tar_xz, [](const fs::path&) {}, true},
    };
    write_file(dst / "0.9.0/bin/west", "another version");
    write_file(dst / "notes.txt", "mine");
    const auto before = tree_of(dst);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto src = dl_dir / c.name;
        // The interrupt case gets 2000 tiny members instead of 40, leaving time between the
        // appearance of m0 and the end of unpacking for the interrupt to land.
        make_archive(src, c.format, c.interrupt ? many_members(2000, 16) : many_members(40, 2000));
        c.spoil(src);
        std::thread interrupter;
        if (c.interrupt) {
            // The interrupt comes once unpacking is under way.
            auto first = dst / std::string(VelFileDL::STAGING_NAME) / "1.2.3" / "m0";
            interrupter = std::thread([first] {
                while (!fs::exists(first)) std::this_thread::yield();
                platform::raise_interrupt();
            });
            StdoutCapture capture;
            EXPECT_THROW(dl->extract_file(platform::path_utf8(src), platform::path_utf8(dst)),
                         platform::Interrupted);
            // The thread must be joined before it goes out of scope; destroying a joinable
            // std::thread ends the program.
            interrupter.join();
            EXPECT_EQ(new_messages(), std::vector<std::string>{});
        } else {
            EXPECT_FALSE(extract(src));
            expect_one_failure("Failed to extract " + src.string() + ": ");
        }
        // Equality with the snapshot also rules out a leftover staging folder, not just changed or
        // missing files.
        EXPECT_EQ(tree_of(dst), before);

        make_archive(src, c.format, many_members(3, 10));
        EXPECT_TRUE(extract(src));
        EXPECT_EQ(read_file(dst / "1.2.3/m2"), random_bytes(10, 2));
        EXPECT_EQ(read_file(dst / "0.9.0/bin/west"), "another version");
        EXPECT_EQ(read_file(dst / "notes.txt"), "mine");
        // Brings the destination back to the snapshot, which the next case compares against.
        fs::remove_all(dst / "1.2.3");
    }
}

TEST_F(ExtractTest, AFailedDisplayEndsAtTheShareReachedAndASuccessfulOneAtTheWholeCount) {
    struct Case {
        std::string what, name;
        Format format;
        std::function<void(const fs::path&)> spoil;
        // Forty members of 40000 bytes make 1.6 MB, and half of that is less than one 900 kB bzip2
        // block. The bzip2 row therefore uses 80000: 3.2 MB in all, with about 1.6 MB left after
        // the cut, enough for a complete block.
        std::size_t member_size = 40000;
    };
    // More than the decoder hands out at once (for bzip2: in whole blocks of 900 kB), so that
    // some members are unpacked before the failure.
    const Case cases[] = {
        {"a truncated tar.xz, whose count never ends", "tc.tar.xz", Format::tar_xz,
         keep_first_half},
        {"a truncated tar.bz2", "tc.tar.bz2", Format::tar_bzip2, keep_first_half, 80000},
        {"a damaged zip member, counted at once", "tc.zip", Format::zip,
         [](const fs::path& a) { damage_zip_member(a, "1.2.3/m30"); }},
    };
    static const std::regex final_line("^Installing [━ ╸]+ +(\\d+)% \\S+\n$");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto src = dl_dir / c.name;
        make_archive(src, c.format, many_members(40, c.member_size));
        std::string shown;
        // The same archive is unpacked intact first, to show that the display reaches 100 before
        // the spoiled run is measured.
        EXPECT_TRUE(extract(src, &shown));
        std::smatch m;
        ASSERT_TRUE(std::regex_match(shown, m, final_line)) << shown;
        // The match refers into shown, so it has to be read before the next extract() overwrites
        // that string.
        EXPECT_EQ(m[1], "100");

        c.spoil(src);
        EXPECT_FALSE(extract(src, &shown));
        new_messages();
        ASSERT_TRUE(std::regex_match(shown, m, final_line)) << shown;
        // Strictly between the two ends: above 0 shows that members were unpacked before the
        // failure, below 100 that the failed run does not pose as complete.
        EXPECT_GT(std::stoi(m[1]), 0);
        EXPECT_LT(std::stoi(m[1]), 100);
        fs::remove_all(dst);
    }
}

TEST_F(ExtractTest, AStagingFolderLeftByAKilledRunIsClearedAndNothingElse) {
    write_file(dst / std::string(VelFileDL::STAGING_NAME) / "1.2.3/bin/west", "half");
    write_file(dst / "0.9.0/bin/west", "another version");
    dl->clear_staging(platform::path_utf8(dst));
    // No entry for the staging folder itself may remain, so the folder goes along with its
    // contents. The other version is compared down to the file's text.
    EXPECT_EQ(tree_of(dst), (std::map<std::string, std::string>{
                                {"0.9.0", "/"}, {"0.9.0/bin", "/"}, {"0.9.0/bin/west", "another version"}}));
    EXPECT_EQ(messages(), std::vector<std::string>{});
}
