// The Windows side of a session and of the interpreter: cmd by its full path, with a built
// environment block. Under Wine a /K shell without a console ends at once and cmd resets
// PROMPT, so these look at what the program hands over rather than at an interactive session.
#include <windows.h>

#include <gtest/gtest.h>

#include <chrono>
#include <optional>

#include "lib/VelConsole.hpp"
#include "lib/VelCtrl.hpp"
#include "platform/Launch.hpp"
#include "platform/Paths.hpp"
#include "platform/Signals.hpp"
#include "support/CtrlHarness.hpp"
#include "support/Env.hpp"
#include "support/TempDir.hpp"

namespace {

using platform::Environment;
using platform::Session;

// Starts from the whole environment of the test program, so that a test changes single names on
// top of a working one.
Session session_of(std::vector<std::string> commands, bool new_window = false) {
    return Session{Environment::current(),
                   {"T ", "VELSKY_PROBE", ""},
                   {"banner"},
                   std::move(commands),
                   new_window};
}

// Asks Windows for the system folder instead of reading ComSpec, which the tests below change. The
// call returns the length without the closing zero, so n is the exact size of the string.
std::string system_cmd() {
    wchar_t folder[MAX_PATH];
    UINT n = ::GetSystemDirectoryW(folder, MAX_PATH);
    return platform::path_utf8(std::filesystem::path(std::wstring(folder, n)) / "cmd.exe");
}

// Sets or removes ComSpec for the lifetime of the object.
class ScopedComSpec {
public:
    explicit ScopedComSpec(const std::optional<std::string>& value) {
        // The call gives 0 for a name that is not set and the needed size when the buffer is too
        // small. In both cases old_ stays empty.
        wchar_t old[32768];
        DWORD n = ::GetEnvironmentVariableW(L"ComSpec", old, 32768);
        if (n > 0 && n < 32768) old_ = platform::path_utf8(std::wstring(old, n));
        value ? testsupport::set_env("ComSpec", *value) : testsupport::unset_env("ComSpec");
    }
    // An empty old_ means there was no value to put back, so the name is removed again.
    ~ScopedComSpec() {
        old_ ? testsupport::set_env("ComSpec", *old_) : testsupport::unset_env("ComSpec");
    }

private:
    std::optional<std::string> old_;
};

// Waits at most `limit` for a file to appear.
bool appears(const std::filesystem::path& file, std::chrono::seconds limit) {
    // A steady clock keeps the limit right when the system time is changed during the wait.
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!std::filesystem::exists(file)) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        ::Sleep(50);
    }
    return true;
}

TEST(LaunchWin, CurrentEnvironmentMatchesNamesWithoutCase) {
    testsupport::set_env("VelSky_Launch_Probe", "x y");
    Environment env = Environment::current();
    // Removed before the lookups: env has to hold its own copy of the value, not read the live
    // environment.
    testsupport::unset_env("VelSky_Launch_Probe");
    EXPECT_EQ(env.get("VELSKY_LAUNCH_PROBE"), "x y");
    EXPECT_TRUE(env.get("path").has_value());
}

TEST(LaunchWin, SessionHereGetsTheBlockAndAnswersItsStatus) {
    testsupport::TempDir dir;
    testsupport::Cwd cwd(dir.path());
    // Leaving the shell with 7 or 8 turns the comparison inside cmd into the session's status. The
    // path is written to a file in the working folder, so the capture of output plays no part.
    Session s = session_of(
        {"echo %PATH%> probe.txt", "if %VELSKY_PROBE%==caf\u00e9 (exit 7) else (exit 8)"});
    s.env.set("VELSKY_PROBE", "caf\u00e9");
    // Read as PATH and written as Path: both spellings must reach the same entry, or the shell
    // could still see the value without the added folder.
    s.env.set("Path", s.env.get("PATH").value_or("") + ";C:\\extra");
    // cmd compares in its own wide text, whatever the code page of its output.
    EXPECT_EQ(platform::run_session(s), 7);
    std::string text = testsupport::read_file(dir / "probe.txt");
    EXPECT_NE(text.find(";C:\\extra"), std::string::npos) << "[" << text << "]";
}

TEST(LaunchWin, SessionInANewWindowAnswersAtOnceAndRuns) {
    testsupport::TempDir dir;
    // The 0 tells that the session was started, not how it ended. The closing "exit" keeps the new
    // shell from staying open.
    EXPECT_EQ(platform::run_session(
                  session_of({"echo ran> " + platform::path_utf8(dir / "ran.txt"), "exit"}, true)),
              0);
    EXPECT_TRUE(appears(dir / "ran.txt", std::chrono::seconds(20)));
}

TEST(LaunchWin, InterruptEndsTheSessionAndItsTree) {
    platform::install_interrupt_handler();
    // Raised before the session begins, so that run_session meets an interrupt that is already
    // pending. The ping would otherwise run for about half a minute.
    platform::raise_interrupt();
    EXPECT_THROW(platform::run_session(session_of({"ping -n 30 127.0.0.1 >NUL"})),
                 platform::Interrupted);
    EXPECT_FALSE(platform::interrupt_pending());
}

TEST(LaunchWin, InterpreterThatIsMissingIsAProcessError) {
    // Both ways of starting must report the missing program, also the one that does not wait for
    // the session.
    for (bool new_window : {false, true}) {
        Session s = session_of({}, new_window);
        s.interpreter = "C:\\nonexistent\\cmd.exe";
        EXPECT_THROW(platform::run_session(s), platform::ProcessError) << new_window;
    }
}

// ComSpec is used in the last case alone, where it is the full path of an existing file. Unset,
// relative, missing and folder values fall back to cmd.exe in the system folder.
TEST(SystemInterpreter, IsComSpecOnlyWhenThatNamesAFileByItsFullPath) {
    testsupport::TempDir dir;
    std::filesystem::copy_file(system_cmd(), dir / "shell.exe");
    // Has the name of a program but is a folder, so a check for mere existence would accept it.
    std::filesystem::create_directory(dir / "folder.exe");
    const std::string own = platform::path_utf8(dir / "shell.exe");
    struct Case {
        std::optional<std::string> comspec;
        std::string interpreter;
    };
    const Case cases[] = {{std::nullopt, system_cmd()},
                          {"cmd.exe", system_cmd()},
                          {"shell.exe", system_cmd()},
                          {"C:\\nonexistent\\cmd.exe", system_cmd()},
                          {platform::path_utf8(dir / "folder.exe"), system_cmd()},
                          {own, own}};
    // Makes the relative "shell.exe" name a file that exists. Without this, that case would be
    // turned down for being missing and would say nothing about relative paths.
    testsupport::Cwd cwd(dir.path());
    for (const auto& c : cases) {
        // Built anew for each case, so ComSpec is restored before the next value is set.
        ScopedComSpec comspec(c.comspec);
        EXPECT_EQ(platform::system_interpreter(), c.interpreter) << c.comspec.value_or("(none)");
    }
}

// A cmd.exe in the working folder, which leaves a mark when it runs.
class PlantedCmd : public testing::Test {
protected:
    // Members are built in the order of declaration: planted takes its folder from h, so h has to
    // come first.
    testsupport::CtrlHarness h;
    std::filesystem::path planted = h.dir / "cmd.exe";
    // With ComSpec absent, the interpreter must be found without its help, which is where a search
    // by bare name would meet the planted file.
    ScopedComSpec no_comspec{std::nullopt};

    void SetUp() override {
        std::filesystem::copy_file(platform::program_dir() / FAKE_DRIVER_NAME, planted);
        testsupport::write_file(planted.string() + ".plan",
                                "0 0\n" + (h.dir / "planted.log").string() + "\n");
        std::filesystem::create_directory(h.toolchain() / "1.2.3");
    }
    bool planted_ran() const { return std::filesystem::exists(planted.string() + ".ran"); }
};

TEST_F(PlantedCmd, IsNotTheRunnersInterpreter) {
    VelConsole console(h.handle, std::chrono::milliseconds(0));
    EXPECT_EQ(console.exec_cmd_with_time("exit 0", 1, 30).first, 0);
    EXPECT_EQ(console.exec_cmd_with_output("echo x").first, 0);
    EXPECT_EQ(console.exec_cmd("exit 0"), 0);
    // One check covers the three calls above, since the mark would remain from whichever of them
    // ran the planted program.
    EXPECT_FALSE(planted_ran());
}

TEST_F(PlantedCmd, IsNotTheLaunchedShellInEitherMode) {
    auto ctrl = h.make_ctrl();
    testsupport::write_file(h.dir / "here.txt", "echo here> here.out\nexit\n");
    EXPECT_TRUE(ctrl->launch_toolchain("1.2.3", "here.txt", true));
    // Checked without waiting: with true as the last argument the session has ended when the call
    // returns. With false, below, the file may come later and is waited for.
    EXPECT_TRUE(std::filesystem::exists(h.dir / "here.out"));
    testsupport::write_file(h.dir / "window.txt", "echo window> window.out\nexit\n");
    EXPECT_TRUE(ctrl->launch_toolchain("1.2.3", "window.txt", false));
    EXPECT_TRUE(appears(h.dir / "window.out", std::chrono::seconds(20)));
    EXPECT_FALSE(planted_ran());
}

}  // namespace
