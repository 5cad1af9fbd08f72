// The POSIX stand-in of a launch: real shells, real environments, the real interrupt.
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
using platform::run_attached;

// Holds PATH alone, so the shells find their programs and anything else a command sees must have
// been set by its test.
Environment plain_environment() {
    Environment env(false);
    env.set("PATH", "/usr/bin:/bin");
    return env;
}

// True once the process `pid` has ended (or was never there), within `limit`.
bool ends_within(pid_t pid, std::chrono::milliseconds limit) {
    // A pidfd becomes readable when its process ends. It also works for a process that is not a
    // child of this one, which waitpid would refuse.
    int fd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
    // ESRCH means that no such process exists, which counts as ended; another failure answers
    // false.
    if (fd < 0) return errno == ESRCH;
    pollfd p{fd, POLLIN, 0};
    bool ended = ::poll(&p, 1, static_cast<int>(limit.count())) == 1;
    ::close(fd);
    return ended;
}

TEST(LaunchRun, DirectRunHasOnlyTheGivenEnvironmentAndAnswersTheStatus) {
    Environment env = plain_environment();
    env.set("ONLY", "yes");
    ::setenv("VELSKY_NOT_PASSED", "1", 1);
    // Status 7 is reached only if both tests in the chain hold; otherwise the shell ends with the
    // status of the failed one.
    int status = run_attached(
        {"sh", "-c", R"(test "$ONLY" = yes && test -z "$VELSKY_NOT_PASSED" && exit 7)"}, env,
        false);
    ::unsetenv("VELSKY_NOT_PASSED");
    EXPECT_EQ(status, 7);
}

TEST(LaunchRun, SessionRunsItsItemsInOrderInTheConsole) {
    Environment env = plain_environment();
    env.set("WHO", "me");
    testsupport::StdoutCapture out;
    // A set name between percent signs is replaced, an unset one stays as written, and so does a
    // lone percent sign. The printf item reads WHO as a shell variable, so the value must also be
    // in the environment.
    int status = run_attached(
        {"cmd", "/C",
         R"(title T %WHO% & ECHO one & ECHO %WHO% and %NOPE% % & printf 'x%s\n' "$WHO")"},
        env, false);
    // The title goes to a terminal only; the captured output is none.
    EXPECT_EQ(out.take(), "one\nme and %NOPE% %\nxme\n");
    EXPECT_EQ(status, 0);
}

TEST(LaunchRun, SessionStaysAtItsPromptUntilTheUserLeaves) {
    Environment env = plain_environment();
    env.set("VAR", "v");
    testsupport::StdoutCapture out;
    // After its /K command the session reads on from standard input, so these lines run as if
    // typed and `exit 4` supplies the status.
    testsupport::StdinFeed typed("echo typed $VAR\nexit 4\n");
    int status = run_attached({"cmd", "/K", "ECHO hi"}, env, false);
    EXPECT_EQ(out.take(), "hi\ntyped v\n");
    EXPECT_EQ(status, 4);
}

TEST(LaunchRun, StartThroughTheShellLeavesTheSessionRunningOnItsOwn) {
    testsupport::TempDir dir;
    const auto fifo = dir / "fifo";
    testsupport::make_fifo(fifo);
    Environment env = plain_environment();
    env.set("WHO", "me");
    testsupport::StdoutCapture out;
    // The session blocks on the FIFO until the test reads it: the run has answered by then.
    int status = run_attached(
        {"start", "cmd", "/K", "ECHO banner & printenv WHO > " + fifo.string()}, env, true);
    EXPECT_EQ(status, 0);
    // Reading opens the other end of the FIFO and lets the session go on; the value shows that the
    // environment reached it.
    EXPECT_EQ(testsupport::read_fifo(fifo, std::chrono::seconds(20)), "me\n");
    // The banner belongs to the separate session and must not show up in this program's output.
    EXPECT_EQ(out.take(), "");
}

TEST(LaunchRun, InterruptEndsTheRunWithTheStartedProcessAndItsChildren) {
    platform::install_interrupt_handler();
    testsupport::TempDir dir;
    const auto pid_file = dir / "sleep.pid";
    // The shell stores the pid of its background sleep before it signals its parent, which is this
    // test process, so the file is complete when the run throws. The second sleep keeps the shell
    // alive, leaving the interrupt as the only early end.
    EXPECT_THROW(
        run_attached({"sh", "-c",
                      "sleep 30 & echo $! > " + pid_file.string() + "; kill -INT $PPID; sleep 30"},
                     plain_environment(), false),
        platform::Interrupted);
    // Throwing uses the interrupt up, so it cannot end a later run.
    EXPECT_FALSE(platform::interrupt_pending());
    pid_t sleeper = std::stoi(testsupport::read_file(pid_file));
    // The sleeper is a child of the started shell, so its end shows that more than the direct
    // child was ended.
    EXPECT_TRUE(ends_within(sleeper, std::chrono::seconds(5)));
}

TEST(LaunchRun, WhatCannotBeStartedIsALaunchError) {
    try {
        run_attached({"cmd", "/K", "ECHO x"}, plain_environment(), false, "/nonexistent/sh");
        FAIL() << "started";
    } catch (const platform::LaunchError& e) {
        EXPECT_STREQ(e.what(), "[Errno 2] No such file or directory: '/nonexistent/sh'");
    }
    // An empty argument list names nothing to start and is reported by the same exception type.
    EXPECT_THROW(run_attached({}, plain_environment(), false), platform::LaunchError);
}

}  // namespace
