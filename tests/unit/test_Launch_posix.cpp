// The POSIX session: real shells, real environments, the real interrupt.
#include <poll.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>

#include "platform/Launch.hpp"
#include "platform/Signals.hpp"
#include "support/Capture.hpp"
#include "support/ChildIO_posix.hpp"
#include "support/TempDir.hpp"

namespace {

using platform::Environment;
using platform::Session;

// Only PATH and WHO are put in here, so a variable of the test program that shows up in the shell
// must have come from somewhere else.
Session plain_session(std::vector<std::string> commands, bool new_window = false) {
    Session s{
        Environment(false), {"T ", "WHO", ""}, {"one", "it's"}, std::move(commands), new_window};
    s.env.set("PATH", "/usr/bin:/bin");
    s.env.set("WHO", "me");
    return s;
}

// True once the process `pid` has ended (or was never there), within `limit`.
bool ends_within(pid_t pid, std::chrono::milliseconds limit) {
    // A pidfd becomes readable when its process ends. waitpid would not do here, because the
    // process asked about need not be a child of this one.
    int fd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
    // ESRCH means that no such process exists, which counts as ended. Another error, such as a
    // kernel without this call, answers false and fails the test.
    if (fd < 0) return errno == ESRCH;
    pollfd p{fd, POLLIN, 0};
    bool ended = ::poll(&p, 1, static_cast<int>(limit.count())) == 1;
    ::close(fd);
    return ended;
}

TEST(LaunchSession, RunsBannerThenCommandsAsShellLinesAndStaysUntilTheUserLeaves) {
    testsupport::TempDir dir;
    testsupport::Cwd cwd(dir.path());
    ::setenv("VELSKY_NOT_PASSED", "1", 1);
    testsupport::StdoutCapture out;
    // Read by the shell after the given commands are done; "exit 4" supplies the status that
    // run_session must hand back.
    testsupport::StdinFeed typed("echo typed $WHO\nexit 4\n");
    // printf reuses its format for both arguments, hence "xme" and "xunset". The unquoted double
    // spaces of the last command collapse when the shell splits words, and ECHO must work as echo.
    int status = platform::run_session(
        plain_session({"printf 'x%s\\n' \"$WHO\" \"${VELSKY_NOT_PASSED-unset}\"", "",
                       "echo text > file", "ECHO  two  words >> file"}));
    ::unsetenv("VELSKY_NOT_PASSED");
    // The title goes to a terminal only; the captured output is none.
    EXPECT_EQ(out.take(), "one\nit's\nxme\nxunset\ntyped me\n");
    EXPECT_EQ(status, 4);
    EXPECT_EQ(testsupport::read_file(dir / "file"), "text\ntwo words\n");
}

TEST(LaunchSession, InANewWindowItRunsOnItsOwnAndTheCallAnswersAtOnce) {
    testsupport::TempDir dir;
    const auto fifo = dir / "fifo";
    testsupport::make_fifo(fifo);
    testsupport::StdoutCapture out;
    // The session blocks on the FIFO until the test reads it: the run has answered by then.
    EXPECT_EQ(platform::run_session(plain_session({"printenv WHO > " + fifo.string()}, true)), 0);
    EXPECT_EQ(testsupport::read_fifo(fifo, std::chrono::seconds(20)), "me\n");
    EXPECT_EQ(out.take(), "");
}

TEST(LaunchSession, InterruptEndsTheSessionAndWhatItStarted) {
    // The second command sends SIGINT to the shell's parent, which is this program. Without a
    // handler the default action would end the test run.
    platform::install_interrupt_handler();
    testsupport::TempDir dir;
    const auto pid_file = dir / "sleep.pid";
    testsupport::StdoutCapture out;
    EXPECT_THROW(platform::run_session(plain_session(
                     {"sleep 30 & echo $! > " + pid_file.string(), "kill -INT $PPID", "sleep 30"})),
                 platform::Interrupted);
    // The exception uses the interrupt up; one left pending would hit a later wait.
    EXPECT_FALSE(platform::interrupt_pending());
    pid_t sleeper = std::stoi(testsupport::read_file(pid_file));
    // Left alone, the sleep would last 30 seconds, so an end within 5 shows that it was ended with
    // the session.
    EXPECT_TRUE(ends_within(sleeper, std::chrono::seconds(5)));
}

TEST(LaunchSession, AnInterpreterThatCannotBeStartedIsAProcessError) {
    Session s = plain_session({});
    s.interpreter = "/nonexistent/sh";
    for (bool new_window : {false, true}) {
        s.new_window = new_window;
        try {
            platform::run_session(s);
            ADD_FAILURE() << "started, new window: " << new_window;
        } catch (const platform::ProcessError& e) {
            EXPECT_STREQ(e.what(), "[Errno 2] No such file or directory: '/nonexistent/sh'");
        }
    }
}

}  // namespace
