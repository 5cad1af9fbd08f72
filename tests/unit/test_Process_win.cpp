/*
 * Checks children run through cmd: output through separate or joined pipes, exit status, time
 * limits, interrupts and the ending of a whole tree. Each Child starts its command when built and
 * is then waited for, ended by end_tree() or left to its destructor. Whether processes are really
 * gone is asked of Windows by pid.
 */
#include "platform/Process.hpp"

#include <windows.h>

#include <gtest/gtest.h>

#include "platform/Signals.hpp"
#include "support/TempDir.hpp"

using platform::Child;
using platform::ChildSpec;
using platform::ChildStreams;

namespace {

// Waits (at most 10 s) for a process to end; true when it has or is gone already.
bool ends(platform::ProcessId pid) {
    HANDLE h = ::OpenProcess(SYNCHRONIZE, FALSE, static_cast<DWORD>(pid));
    // No handle is taken to mean that the process no longer exists.
    if (!h) return true;
    DWORD r = ::WaitForSingleObject(h, 10000);
    ::CloseHandle(h);
    return r == WAIT_OBJECT_0;
}

}  // namespace

TEST(Process, BothPipesDrainAtOnce) {
    testsupport::TempDir dir;
    testsupport::Cwd cwd(dir.path());
    testsupport::write_file("big.txt", std::string(2000000, 'x'));
    // Megabytes of error output first: reading one pipe to its end before the other would stall.
    Child child(
        ChildSpec::shell("type big.txt 1>&2 & type big.txt & exit 3", ChildStreams::Separate));
    ASSERT_TRUE(child.wait(std::chrono::seconds(60)));
    EXPECT_EQ(child.exit_status(), 3);
    EXPECT_EQ(child.output().size(), 2000000u);
    EXPECT_EQ(child.error_output().size(), 2000000u);
}

TEST(Process, JoinedStreamsShareOnePipe) {
    Child child(ChildSpec::shell("echo a& echo b 1>&2", ChildStreams::Joined));
    // Only the presence of both letters is checked below, since echo adds line ends and may keep
    // blanks.
    ASSERT_TRUE(child.wait());
    EXPECT_NE(child.output().find("a"), std::string::npos);
    EXPECT_NE(child.output().find("b"), std::string::npos);
    EXPECT_EQ(child.error_output(), "");
}

TEST(Process, ExitStatus) {
    for (int status : {0, 7, 255}) {
        Child child(ChildSpec::shell("exit " + std::to_string(status), ChildStreams::Inherited));
        ASSERT_TRUE(child.wait());
        EXPECT_EQ(child.exit_status(), status);
    }
}

TEST(Process, TimeLimitThenTheWholeTreeEnds) {
    // cmd -> cmd -> ping: the listing shows both below the shell, parents first.
    Child child(ChildSpec::shell("cmd /c \"ping -n 30 127.0.0.1 >NUL\"", ChildStreams::Separate));
    // Long enough for both programs to start, yet far shorter than the ping of about half a
    // minute.
    EXPECT_FALSE(child.wait(std::chrono::milliseconds(1500)));
    // Listed before the ending, because afterwards there would be no tree left to take the pids
    // from.
    auto listed = platform::list_descendants(child.pid());
    ASSERT_EQ(listed.size(), 2u);
    child.end_tree();
    EXPECT_TRUE(ends(child.pid()));
    for (auto pid : listed) EXPECT_TRUE(ends(pid)) << pid;
}

TEST(Process, InterruptEndsAWaitAndTheChild) {
    platform::ProcessId pid;
    {
        Child child(ChildSpec::shell("ping -n 30 127.0.0.1 >NUL", ChildStreams::Separate));
        pid = child.pid();
        // Already pending when the wait begins, so wait() must notice it without a new event.
        platform::raise_interrupt();
        EXPECT_THROW(child.wait(), platform::Interrupted);
    }
    EXPECT_TRUE(ends(pid));
    platform::raise_interrupt();
    EXPECT_THROW(platform::sleep_interruptible(std::chrono::seconds(30)), platform::Interrupted);
    // The interrupt was used up by the throw above, so this sleep ends normally.
    EXPECT_NO_THROW(platform::sleep_interruptible(std::chrono::milliseconds(1)));
}

TEST(Process, EndingAProcessThatIsGoneIsNoFailure) {
    Child child(ChildSpec::shell("exit 0", ChildStreams::Separate));
    ASSERT_TRUE(child.wait());
    EXPECT_NO_THROW(platform::terminate_process(child.pid()));
}

// Compares the text of the command and does not run it.
TEST(Process, ListingCommandIsTasklistByImage) {
    EXPECT_EQ(platform::process_list_command("InstPXD.exe"),
              "tasklist /FI \"IMAGENAME eq InstPXD.exe\"");
}
