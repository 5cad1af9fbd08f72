// The Windows side of a launch: cmd started directly or through ComSpec, with a built
// environment block. Under Wine a /K shell without a console ends at once and cmd resets
// PROMPT, so these look at what the program hands over rather than at an interactive session.
#include <windows.h>

#include <gtest/gtest.h>

#include "platform/Launch.hpp"
#include "platform/Signals.hpp"
#include "support/Env.hpp"
#include "support/TempDir.hpp"

namespace {

using platform::Environment;
using platform::run_attached;

TEST(LaunchWin, CurrentEnvironmentMatchesNamesWithoutCase) {
    testsupport::set_env("VelSky_Launch_Probe", "x y");
    Environment env = Environment::current();
    testsupport::unset_env("VelSky_Launch_Probe");
    EXPECT_EQ(env.get("VELSKY_LAUNCH_PROBE"), "x y");
    EXPECT_TRUE(env.get("path").has_value());
}

TEST(LaunchWin, CmdStartedDirectlyGetsTheBlockAndAnswersItsStatus) {
    testsupport::TempDir dir;
    testsupport::Cwd cwd(dir.path());
    Environment env = Environment::current();
    env.set("VELSKY_PROBE", "caf\u00e9");
    env.set("Path", env.get("PATH").value_or("") + ";C:\\extra");
    // cmd compares in its own wide text, whatever the code page of its output.
    int status = run_attached(
        {"cmd", "/C", "set PATH> probe.txt& if %VELSKY_PROBE%==caf\u00e9 (exit 7) else (exit 8)"},
        env, false);
    EXPECT_EQ(status, 7);
    std::string text = testsupport::read_file(dir / "probe.txt");
    EXPECT_NE(text.find(";C:\\extra"), std::string::npos) << text;
}

TEST(LaunchWin, StartThroughComSpecAnswersAtOnce) {
    EXPECT_EQ(run_attached({"start", "cmd", "/K", "ECHO x & exit"}, Environment::current(), true),
              0);
}

TEST(LaunchWin, InterruptEndsTheRunAndTheShellsTree) {
    platform::install_interrupt_handler();
    platform::raise_interrupt();
    EXPECT_THROW(
        run_attached({"cmd", "/C", "ping -n 30 127.0.0.1 >NUL"}, Environment::current(), false),
        platform::Interrupted);
    EXPECT_FALSE(platform::interrupt_pending());
}

TEST(LaunchWin, InterpreterThatIsMissingIsALaunchError) {
    EXPECT_THROW(run_attached({"cmd", "/K", "ECHO x"}, Environment::current(), false,
                              "C:\\nonexistent\\cmd.exe"),
                 platform::LaunchError);
}

}  // namespace
