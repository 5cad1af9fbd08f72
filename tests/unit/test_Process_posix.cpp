/*
 * Runs real shell commands as children and checks their output, status, time limits and the ending
 * of whatever they started. A Child starts its command when built, wait() answers whether it
 * finished within the limit, and end_tree() or the destructor ends what remains. The tests
 * therefore look at the system itself, through /proc and process listings, after a child was ended
 * or went out of scope.
 */
#include "platform/Process.hpp"

#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <fstream>

#include "platform/Signals.hpp"
#include "support/Processes.hpp"
#include "support/TempDir.hpp"

using platform::Child;
using platform::ChildSpec;
using platform::ChildStreams;

namespace {

// The state letter follows the command name, which stands in parentheses and may itself contain
// ")". Searching from the end copes with that: "12 (a) b) S 1" gives "S". A process that is gone
// has no file to read and gives "".
std::string state_of(platform::ProcessId pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    size_t close = stat.rfind(')');
    return close == std::string::npos ? "" : stat.substr(close + 2, 1);
}

}  // namespace

TEST(Process, BothPipesDrainAtOnce) {
    // Megabytes of error output first: reading one pipe to its end before the other would stall.
    Child child(ChildSpec::shell("head -c 3000000 /dev/zero >&2; head -c 2000000 /dev/zero; exit 3",
                                 ChildStreams::Separate));
    // The limit turns a stall into a failed test instead of a run that hangs.
    ASSERT_TRUE(child.wait(std::chrono::seconds(60)));
    EXPECT_EQ(child.exit_status(), 3);
    EXPECT_EQ(child.output(), std::string(2000000, '\0'));
    EXPECT_EQ(child.error_output(), std::string(3000000, '\0'));
}

TEST(Process, JoinedStreamsShareOnePipe) {
    Child child(ChildSpec::shell("printf a; printf b >&2; printf c", ChildStreams::Joined));
    ASSERT_TRUE(child.wait());
    EXPECT_EQ(child.output(), "abc");
    EXPECT_EQ(child.error_output(), "");
}

TEST(Process, ExitStatusAndSignal) {
    struct Case {
        std::string command;
        int status;
    };
    // An end by signal is told as the negated signal number, so kill -9 gives -9 and cannot be
    // mixed up with an exit status from 0 to 255.
    const Case cases[] = {{"exit 0", 0}, {"exit 255", 255}, {"kill -9 $$", -SIGKILL}};
    for (const auto& c : cases) {
        Child child(ChildSpec::shell(c.command, ChildStreams::Inherited));
        ASSERT_TRUE(child.wait()) << c.command;
        EXPECT_EQ(child.exit_status(), c.status) << c.command;
    }
}

// Commands whose programs outlive their shell or leave its tree; "$S" is a copy of sleep.
class LeftBehind : public testing::TestWithParam<const char*> {};

TEST_P(LeftBehind, NothingOfTheCommandIsLeftRunning) {
    testsupport::TempDir dir;
    // Started through a path in this test's own folder, the sleeps can be told from others on the
    // machine by processes_started_from.
    std::filesystem::create_symlink("/bin/sleep", dir / "velsky-sleep");
    const std::string command = "S='" + (dir / "velsky-sleep").string() + "'; " + GetParam();
    {
        Child child(ChildSpec::shell(command, ChildStreams::Separate));
        // A program still holds the pipes: the wait runs to its limit.
        EXPECT_FALSE(child.wait(std::chrono::milliseconds(300)));
        // Shows that something is running at this point; without it the empty list below would
        // prove nothing.
        ASSERT_FALSE(testsupport::processes_started_from(dir.path()).empty());
        child.end_tree();
        EXPECT_EQ(testsupport::processes_started_from(dir.path()), std::vector<std::int64_t>{});
    }
    {
        // Ended the same way when the command is given up without a wait to its end.
        Child child(ChildSpec::shell(command, ChildStreams::Joined));
        EXPECT_FALSE(child.wait(std::chrono::milliseconds(300)));
    }
    // Here the destructor of Child had to do the ending, as end_tree was not called.
    EXPECT_EQ(testsupport::processes_started_from(dir.path()), std::vector<std::int64_t>{});
}

INSTANTIATE_TEST_SUITE_P(Commands, LeftBehind,
                         testing::Values(
                             // The shell ends while its background child keeps the pipe open.
                             R"("$S" 1021 & exit 0)",
                             // A double fork: the child's parent ends at once.
                             R"(("$S" 1041 &); "$S" 50)",
                             // A child that leaves the shell's process group.
                             R"(setsid "$S" 1061 & wait)"));

TEST(Process, DescendantsAreListedParentsFirst) {
    testsupport::TempDir dir;
    // The commands below use bare file names, so they and the test must share this working folder.
    testsupport::Cwd cwd(dir.path());
    // Each level writes its pid, then waits; the last writes "ready" through a FIFO we read.
    ASSERT_EQ(::mkfifo("ready", 0600), 0);
    // Four processes come below the child: a sleep, shell a, shell b and sleep c. The ":" after
    // the inner sh keeps a shell from replacing itself with its last command, which would give a
    // and b the same pid.
    Child child(ChildSpec::shell(
        R"(sleep 30 & sh -c 'echo $$ > a; sh -c "echo \$\$ > b; sleep 30 & echo \$! > c; )"
        R"(echo ok > ready; wait"; :' & wait)",
        ChildStreams::Separate));
    // Opening the FIFO blocks until the innermost shell writes to it, and by then the three pid
    // files are written.
    testsupport::read_file("ready");
    auto pid_in = [](const char* f) { return std::stoll(testsupport::read_file(f)); };
    const auto a = pid_in("a"), b = pid_in("b"), c = pid_in("c");
    auto listed = platform::list_descendants(child.pid());
    // Gives the place in the list, or its size when the pid is absent. With four entries, pos(c) <
    // 4 shows that c is listed, and the two comparisons before it then place a and b too.
    auto pos = [&](platform::ProcessId p) {
        return std::find(listed.begin(), listed.end(), p) - listed.begin();
    };
    ASSERT_EQ(listed.size(), 4u);
    EXPECT_LT(pos(a), pos(b));
    EXPECT_LT(pos(b), pos(c));
    EXPECT_LT(pos(c), 4);

    child.end_tree();
    for (auto p : listed) {
        // A process that has ended may stay as a zombie until its parent collects it, so Z and X
        // count as ended.
        auto s = state_of(p);
        EXPECT_TRUE(s.empty() || s == "Z" || s == "X") << p << " is " << s;
    }
}

TEST(Process, ATreeThatGrowsWhileItIsEndedLeavesNoOneRunning) {
    // Orphans come to this process, so a process missed by the ending would show below it.
    ASSERT_EQ(::prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
    {
        Child child(
            ChildSpec::shell("i=0; while [ $i -lt 300 ]; do sleep 30 & i=$((i+1)); done; wait",
                             ChildStreams::Separate));
        // Thirty milliseconds are meant to fall within the loop, so that end_tree meets a shell
        // that is still starting sleeps.
        EXPECT_FALSE(child.wait(std::chrono::milliseconds(30)));
        child.end_tree();
    }
    for (auto p : platform::list_descendants(::getpid())) {
        auto s = state_of(p);
        EXPECT_TRUE(s.empty() || s == "Z") << p << " is " << s;
    }
    // Collects the orphans that came to this process, so that no zombies remain for later tests.
    // It stops when no ended child is left.
    while (::waitpid(-1, nullptr, WNOHANG) > 0) {
    }
    ::prctl(PR_SET_CHILD_SUBREAPER, 0);
}

TEST(Process, EndingAProcessThatIsGoneIsNoFailure) {
    Child child(ChildSpec::shell("exit 0", ChildStreams::Separate));
    ASSERT_TRUE(child.wait());
    auto pid = child.pid();
    EXPECT_NO_THROW(platform::terminate_process(pid));
    // For kill(), 0 means the caller's own process group and -1 every process it may signal, so
    // both must be refused before they get there.
    EXPECT_THROW(platform::terminate_process(0), platform::ProcessError);
    EXPECT_THROW(platform::terminate_process(-1), platform::ProcessError);
}

// The number lies above the highest pid that Linux gives out.
TEST(Process, UnknownProcessHasNoDescendants) {
    EXPECT_TRUE(platform::list_descendants(999999999).empty());
}

TEST(Process, InterruptEndsAWaitAndTheChild) {
    platform::install_interrupt_handler();
    platform::ProcessId pid;
    {
        // exec keeps the pid, so the state read after the block is that of the sleep itself.
        Child child(ChildSpec::shell("kill -INT $PPID; exec sleep 30", ChildStreams::Separate));
        pid = child.pid();
        EXPECT_THROW(child.wait(), platform::Interrupted);
    }
    auto s = state_of(pid);
    EXPECT_TRUE(s.empty() || s == "Z") << s;
    platform::raise_interrupt();
    EXPECT_THROW(platform::sleep_interruptible(std::chrono::seconds(30)), platform::Interrupted);
    // A sleep that runs through shows that the exception before it used up the interrupt.
    EXPECT_NO_THROW(platform::sleep_interruptible(std::chrono::milliseconds(1)));
}

TEST(Process, ListingCommandNamesARunningImage) {
    testsupport::TempDir dir;
    // The name has 26 characters, more than the 15 that Linux keeps as a process's short name, so
    // a listing limited to that would not contain it.
    std::filesystem::create_symlink("/bin/sleep", dir / "velsky-long-image-name.exe");
    Child keeper(ChildSpec::shell("exec '" + (dir / "velsky-long-image-name.exe").string() + "' 30",
                                  ChildStreams::Separate));
    Child list(ChildSpec::shell(platform::process_list_command("velsky-long-image-name.exe"),
                                ChildStreams::Joined));
    ASSERT_TRUE(list.wait());
    EXPECT_EQ(list.exit_status(), 0);
    EXPECT_NE(list.output().find("velsky-long-image-name.exe"), std::string::npos);
}
