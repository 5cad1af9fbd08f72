// The runner with POSIX shell commands: output, time limits over a process tree, the interrupt.
#include <poll.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <sstream>

#include "lib/VelConsole.hpp"
#include "platform/Process.hpp"
#include "platform/Signals.hpp"
#include "support/LogLines.hpp"
#include "support/Processes.hpp"
#include "support/RunnerTest.hpp"
#include "support/TempDir.hpp"

using Lines = std::vector<std::string>;

namespace {

// Waits (at most 10 s) for a process that need not be our child to end; true when it has.
bool ends(long pid) {
    // A pidfd can be opened for a process that is not our child, which waitpid could not wait for.
    int fd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
    // ESRCH means that the process is already gone, which counts as ended; any other error does
    // not.
    if (fd < 0) return errno == ESRCH;
    pollfd p{fd, POLLIN, 0};
    int r = ::poll(&p, 1, 10000);
    ::close(fd);
    // The descriptor becomes readable when the process ends. A time-out (0) and an error (-1) both
    // answer false.
    return r == 1;
}

std::vector<long> pids_in(const std::filesystem::path& file) {
    std::istringstream in(testsupport::read_file(file));
    std::vector<long> pids;
    for (long pid; in >> pid;) pids.push_back(pid);
    return pids;
}

using VelConsolePosixTest = testsupport::RunnerTest;

}  // namespace

TEST_F(VelConsolePosixTest, ErrorLineShowsStandardOutputAsBytes) {
    // The single quote in the output makes the literal use double quotes, and the octal bytes 303
    // 251 come out as \xc3\xa9. The carriage return is kept, and "hidden" went to error output, so
    // it does not show.
    const std::string cmd = R"(printf "it's\tA\r\n\303\251"; echo hidden >&2; exit 3)";
    EXPECT_EQ(console.exec_cmd_with_time(cmd).first, -1);
    EXPECT_EQ(lines(),
              (Lines{"Cmd [" + cmd + "]",
                     "Cmd [" + cmd + "] Error (retry:0) (3, b\"it's\\tA\\r\\n\\xc3\\xa9\")"}));
}

TEST_F(VelConsolePosixTest, ErrorOutputOnlyLeavesTheOutputPartEmpty) {
    const std::string cmd = "echo oops >&2; exit 2";
    // run_with_timeout logs nothing itself: the lines compared below all come from the second
    // call.
    EXPECT_EQ(console.run_with_timeout(cmd), (std::pair<int, std::string>{2, ""}));
    console.exec_cmd_with_time(cmd);
    EXPECT_EQ(lines(), (Lines{"Cmd [" + cmd + "]", "Cmd [" + cmd + "] Error (retry:0) (2, )"}));
}

TEST_F(VelConsolePosixTest, TimeLimitEndsTheWholeTree) {
    // shell -> child shell -> sleep; each writes its pid before the limit passes.
    const std::string cmd =
        "echo $$ > pids; sh -c 'echo $$ >> pids; sleep 30 & echo $! >> pids; wait'; echo never";
    // `wait` keeps both shells alive until the limit of 1.5 s. The empty output after -1 in the
    // log shows that "echo never" was not reached.
    auto result = console.exec_cmd_with_time(cmd, 1, 1.5);
    EXPECT_EQ(result.first, -1);
    EXPECT_EQ(result.second, std::nullopt);
    EXPECT_EQ(lines(), (Lines{"Cmd [" + cmd + "]", "Timeout expired",
                              "Cmd [" + cmd + "] Error (retry:0) (-1, )"}));
    auto pids = pids_in(dir / "pids");
    // One pid each for the outer shell, the child shell and sleep. With an empty list the loop
    // below would pass without checking anything.
    ASSERT_EQ(pids.size(), 3u);
    for (long pid : pids) EXPECT_TRUE(ends(pid)) << pid;
}

TEST_F(VelConsolePosixTest, TimeLimitEndsWhatTheShellLeftBehind) {
    // Starting sleep through a link below `dir` lets the check find these processes by the folder
    // they were started from.
    std::filesystem::create_symlink("/bin/sleep", dir / "velsky-sleep");
    // A background child of a shell that has ended, and a double-forked one.
    const std::string s = (dir / "velsky-sleep").string();
    // The first shell exits with 0 at once, yet the attempt lasts to its limit because of the
    // program left behind, and so it counts as failed. In the second command the subshell ends at
    // once, so its sleep is no longer a child of the waiting shell.
    for (const std::string& cmd : {s + " 1021 & exit 0", "(" + s + " 1041 &); " + s + " 50"}) {
        auto result = console.exec_cmd_with_time(cmd, 2, 0.5);
        EXPECT_EQ(result.first, -1) << cmd;
        EXPECT_EQ(testsupport::processes_started_from(dir.path()), std::vector<std::int64_t>{})
            << cmd;
    }
    auto logged = lines();
    // Two commands with two attempts each give four expired limits.
    EXPECT_EQ(std::count(logged.begin(), logged.end(), "Timeout expired"), 4);
}

TEST_F(VelConsolePosixTest, NoTimeLimitWaitsForTheEnd) {
    auto [code, out] = console.run_with_timeout("sleep 1; printf done");
    EXPECT_EQ(code, 0);
    EXPECT_EQ(out, "done");
    EXPECT_EQ(lines(), Lines{});
}

TEST_F(VelConsolePosixTest, InterruptEndsTheAttemptAndTheNextOneRuns) {
    // Without the handler, the signal sent by the command would end the test program itself.
    platform::install_interrupt_handler();
    // The first attempt interrupts this program (its parent) and would then run on.
    const std::string cmd =
        "if [ -e flag ]; then exit 0; fi; touch flag; echo $$ > pid; kill -INT $PPID; sleep 30";
    // The first attempt finds no flag, makes it and interrupts; the second finds the flag and
    // exits with 0. An interrupt therefore costs one attempt and does not end the run.
    auto result = console.exec_cmd_with_time(cmd, 2);
    EXPECT_EQ(result.first, 0);
    EXPECT_EQ(lines(), (Lines{"Cmd [" + cmd + "]", cmd + " exception: "}));
    auto pids = pids_in(dir / "pid");
    ASSERT_EQ(pids.size(), 1u);
    // The interrupted shell would have slept for 30 s, so this shows that it was ended and not
    // just abandoned.
    EXPECT_TRUE(ends(pids[0]));
    EXPECT_FALSE(platform::interrupt_pending());
}

TEST_F(VelConsolePosixTest, InterruptDuringOutputAndConsoleRuns) {
    platform::install_interrupt_handler();
    const std::string cmd = "kill -INT $PPID; sleep 30";
    // These two kinds of run make no second attempt: an interrupt gives -1 at once, with empty
    // output.
    EXPECT_EQ(console.exec_cmd_with_output(cmd), (std::pair<int, std::string>{-1, ""}));
    EXPECT_EQ(console.exec_cmd(cmd), -1);
    EXPECT_EQ(lines(), (Lines{"Cmd [" + cmd + "]", cmd + " exception: ", "Cmd [" + cmd + "]",
                              cmd + " exception: "}));
}

TEST_F(VelConsolePosixTest, OutputRunJoinsErrorOutputAndNormalisesLineEnds) {
    // CR LF and a lone CR both become a line feed, error output is joined on, and the last line
    // end is dropped, which gives "a\nb\nc\nerr".
    auto result = console.exec_cmd_with_output(R"(printf 'a\r\nb\rc\n'; echo err >&2; exit 1)");
    EXPECT_EQ(result, (std::pair<int, std::string>{1, "a\nb\nc\nerr"}));
}

// The name is passed as `$0` of the inner shell. The `:` after sleep keeps that shell from
// replacing itself with sleep, which would drop the name from the process's arguments.
TEST_F(VelConsolePosixTest, WaitUntilDoneMatchesNamesNotArguments) {
    // A program that is named only in another one's arguments is not running.
    platform::Child keeper(platform::ChildSpec::shell(
        "exec sh -c 'sleep 30; :' VelNamedInArguments", platform::ChildStreams::Separate));
    EXPECT_TRUE(console.wait_until_done("VelNamedInArguments"));
    EXPECT_EQ(lines().back(), "VelNamedInArguments Done");
}

TEST_F(VelConsolePosixTest, WaitUntilDonePollsWhileTheImageRuns) {
    const std::string image = "VelKeepAlive";
    // The running program is known by the name of the link it is started through, so sleep appears
    // here as VelKeepAlive.
    std::filesystem::create_symlink("/bin/sleep", dir / image);
    platform::Child keeper(
        platform::ChildSpec::shell("exec ./" + image + " 30", platform::ChildStreams::Separate));
    EXPECT_FALSE(console.wait_until_done(image));
    Lines expected;
    // Each poll logs the listing command and then Processing. The program has to outlive all
    // EXEC_WAIT_INT polls, or Done would be logged in place of Timeout.
    for (int i = 0; i < VelConst::EXEC_WAIT_INT; ++i) {
        expected.push_back("Cmd [" + platform::process_list_command(image) + "]");
        expected.push_back(image + " Processing...");
    }
    expected.push_back(image + " Timeout");
    EXPECT_EQ(lines(), expected);
}
