// The runner with cmd commands: output, time limits, the interrupt.
#include <gtest/gtest.h>

#include "lib/VelConsole.hpp"
#include "platform/Paths.hpp"
#include "platform/Signals.hpp"
#include "support/LogLines.hpp"
#include "support/Processes.hpp"
#include "support/RunnerTest.hpp"
#include "support/TempDir.hpp"

using Lines = std::vector<std::string>;

namespace {

using VelConsoleWinTest = testsupport::RunnerTest;

}  // namespace

TEST_F(VelConsoleWinTest, ErrorLineShowsStandardOutputAsBytes) {
    // There is no blank before `&` because cmd's echo would print it. The output keeps its CR LF
    // in the log, and the text sent to error output does not show.
    const std::string cmd = "echo it's& echo hidden>&2& exit 3";
    EXPECT_EQ(console.exec_cmd_with_time(cmd).first, -1);
    EXPECT_EQ(lines(), (Lines{"Cmd [" + cmd + "]",
                              "Cmd [" + cmd + "] Error (retry:0) (3, b\"it's\\r\\n\")"}));
}

TEST_F(VelConsoleWinTest, ErrorOutputOnlyLeavesTheOutputPartEmpty) {
    const std::string cmd = "echo oops>&2& exit 2";
    // This call leaves no log line; those compared below come from the second call alone.
    EXPECT_EQ(console.run_with_timeout(cmd), (std::pair<int, std::string>{2, ""}));
    console.exec_cmd_with_time(cmd);
    EXPECT_EQ(lines(), (Lines{"Cmd [" + cmd + "]", "Cmd [" + cmd + "] Error (retry:0) (2, )"}));
}

TEST_F(VelConsoleWinTest, TimeLimitEndsTheAttempt) {
    // 30 pings take about 29 s, far beyond the limit of 1.5 s. The program that waits is started
    // by an inner cmd, not by the shell that the runner starts.
    const std::string cmd = "cmd /c \"ping -n 30 127.0.0.1 >NUL\"";
    auto result = console.exec_cmd_with_time(cmd, 1, 1.5);
    EXPECT_EQ(result.first, -1);
    EXPECT_EQ(result.second, std::nullopt);
    EXPECT_EQ(lines(), (Lines{testsupport::as_logged("Cmd [" + cmd + "]"), "Timeout expired",
                              testsupport::as_logged("Cmd [" + cmd + "] Error (retry:0) (-1, )")}));
}

TEST_F(VelConsoleWinTest, InterruptEndsTheAttemptAndTheNextOneRuns) {
    platform::raise_interrupt();  // arrives while the first attempt runs
    // An interrupt raised before the call is not dropped: the first attempt takes it and logs the
    // exception. The second runs normally and returns 0.
    auto result = console.exec_cmd_with_time("exit 0", 2);
    EXPECT_EQ(result.first, 0);
    EXPECT_EQ(lines(), (Lines{"Cmd [exit 0]", "exit 0 exception: "}));
    EXPECT_FALSE(platform::interrupt_pending());
}

TEST_F(VelConsoleWinTest, InterruptDuringOutputAndConsoleRuns) {
    platform::raise_interrupt();
    EXPECT_EQ(console.exec_cmd_with_output("exit 0"), (std::pair<int, std::string>{-1, ""}));
    // The run above took the first interrupt, so without a second one exec_cmd would return 0.
    platform::raise_interrupt();
    EXPECT_EQ(console.exec_cmd("exit 0"), -1);
    EXPECT_EQ(lines(),
              (Lines{"Cmd [exit 0]", "exit 0 exception: ", "Cmd [exit 0]", "exit 0 exception: "}));
}

TEST_F(VelConsoleWinTest, OutputRunJoinsErrorOutputAndNormalisesLineEnds) {
    auto result = console.exec_cmd_with_output("echo a& echo err>&2& exit 1");
    // Both echoes end in CR LF. The first becomes a line feed and the last is dropped, which
    // leaves "a\nerr".
    EXPECT_EQ(result, (std::pair<int, std::string>{1, "a\nerr"}));
}

TEST_F(VelConsoleWinTest, TimeLimitEndsWhatTheShellLeftBehind) {
    // A program that runs for a minute, started in the background of a shell that ends, and
    // through an intermediate shell that ends at once.
    std::filesystem::copy_file(platform::program_dir() / FAKE_DRIVER_NAME,
                               dir / "velsky-sleep.exe");
    // The plan carries the copied program's full name with .plan added, and it has to be in place
    // before the program starts.
    testsupport::write_file(dir / "velsky-sleep.exe.plan",
                            "0 60000\n" + (dir / "slept.log").string() + "\n");
    // The first shell ends at once. In the second command only the middle shell ends, while ping
    // keeps the outer one busy beyond the limit of 2 s. Both attempts must run into the limit and
    // return -1.
    for (const std::string& cmd :
         {std::string("start /b velsky-sleep.exe & exit 0"),
          std::string(
              "start /b cmd /c \"start /b velsky-sleep.exe\" & ping -n 30 127.0.0.1 >NUL")}) {
        auto result = console.exec_cmd_with_time(cmd, 1, 2);
        EXPECT_EQ(result.first, -1) << cmd;
        // The .ran file shows that the program did start; without this check, an empty process
        // list could mean that it never ran.
        EXPECT_TRUE(std::filesystem::exists(dir / "velsky-sleep.exe.ran")) << cmd;
        EXPECT_EQ(testsupport::processes_started_from(dir.path()), std::vector<std::int64_t>{})
            << cmd;
        // Removed so that the mark of the first command cannot satisfy the check for the second.
        std::filesystem::remove(dir / "velsky-sleep.exe.ran");
    }
}
