// A whole toolchain launch on the POSIX stand-in of the command interpreter: real shells in the
// test's console or on their own, their environment read back, the real interrupt.
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <map>
#include <optional>

#include "lib/VelCtrlLaunch.hpp"
#include "lib/VelLogger.hpp"
#include "platform/Signals.hpp"
#include "support/Capture.hpp"
#include "support/ChildIO_posix.hpp"
#include "support/CtrlHarness.hpp"
#include "support/LogLines.hpp"
#include "support/TempDir.hpp"

namespace {

using testsupport::read_file;
using testsupport::write_file;

const vel_launch::ToolPaths kTools{R"(C:\velsky\tc\{toolchain_ver}\bin)",
                                   "/tc/{toolchain_ver}/git-core",
                                   "/tc/{toolchain_ver}/templates",
                                   "/tc/{toolchain_ver}/python",
                                   "/tc/{toolchain_ver}/python/lib:/tc/{toolchain_ver}/zephyr",
                                   "/sdk"};

// Sets or removes one variable of the program's environment for the test's lifetime.
class ScopedVariable {
public:
    ScopedVariable(const char* name, const char* value) : name_(name) {
        if (const char* old = std::getenv(name)) old_ = old;
        value ? ::setenv(name, value, 1) : ::unsetenv(name);
    }
    ~ScopedVariable() { old_ ? ::setenv(name_, old_->c_str(), 1) : ::unsetenv(name_); }

private:
    const char* name_;
    std::optional<std::string> old_;
};

// The variables of a NUL-separated environment, as /proc/<pid>/environ holds them.
std::map<std::string, std::string> variables_of(const std::string& block) {
    std::map<std::string, std::string> vars;
    size_t at = 0;
    while (at < block.size()) {
        size_t end = block.find('\0', at);
        std::string entry = block.substr(at, end - at);
        vars[entry.substr(0, entry.find('='))] = entry.substr(entry.find('=') + 1);
        at = end == std::string::npos ? block.size() : end + 1;
    }
    return vars;
}

class LaunchTest : public testing::Test {
protected:
    testsupport::TempDir dir;
    testsupport::Cwd cwd{dir.path()};
    VelLogger log;
    vel_launch::Launcher launcher{(dir / "tc").string(), kTools, log};

    void SetUp() override { std::filesystem::create_directories(dir / "tc" / "1.2.3"); }

    bool launch(const std::string& cmd_file, bool no_popup) {
        return vel_launch::launch_toolchain(launcher, "1.2.3", cmd_file, no_popup);
    }

    std::vector<std::string> logged() { return testsupport::log_messages(dir.path()); }

    // An interpreter that only leaves a mark, to show whether anything was started.
    std::string marking_interpreter() {
        write_file(dir / "mark.sh", "#!/bin/sh\ntouch " + (dir / "started").string() + "\n");
        ::chmod((dir / "mark.sh").c_str(), 0755);
        return (dir / "mark.sh").string();
    }
};

std::string border(const char* left, const char* right) {
    std::string line = left;
    for (int i = 0; i < 43; ++i) line += "\u2550";
    return line + right + "\n";
}

TEST_F(LaunchTest, SameConsoleShellRunsBannerAndFileInTheBuiltEnvironment) {
    ScopedVariable prompt("PROMPT", "$P$G$S");
    const std::string own_path = std::getenv("PATH") ? std::getenv("PATH") : "";
    write_file(dir / "cmds.txt", "  cat /proc/$$/environ > env.bin  \n\nexit 3\n");
    testsupport::StdoutCapture out;
    EXPECT_TRUE(launch("cmds.txt", true));
    EXPECT_EQ(out.take(), border("\u2554", "\u2557") +
                              "\u2551     Velmora Zephyr Develop Environment    \u2551\n" +
                              border("\u255A", "\u255D") + "Type 'exit' to quit...\n");
    auto vars = variables_of(read_file(dir / "env.bin"));
    EXPECT_EQ(vars["VELSKY_VER"], "1.2.3");
    EXPECT_EQ(vars["VELSKY_OLD_PATH"], own_path);
    EXPECT_EQ(vars["PATH"], R"(C:\velsky\tc\1.2.3\bin:)" + own_path);
    EXPECT_EQ(vars["VELSKY_OLD_PS1"], "$P$G$S");
    EXPECT_EQ(vars["PROMPT"], "(1.2.3) $P$G$S");
    EXPECT_EQ(vars["GIT_EXEC_PATH"], "/tc/1.2.3/git-core");
    EXPECT_EQ(vars["GIT_TEMPLATE_DIR"], "/tc/1.2.3/templates");
    EXPECT_EQ(vars["GIT_CONFIG_NOSYSTEM"], "1");
    EXPECT_EQ(vars["PYTHONHOME"], "/tc/1.2.3/python");
    EXPECT_EQ(vars["PYTHONPATH"], "/tc/1.2.3/python/lib:/tc/1.2.3/zephyr");
    EXPECT_EQ(vars["ZEPHYR_SDK_INSTALL_DIR"], "/sdk");
    EXPECT_EQ(vars["ZEPHYR_TOOLCHAIN_VARIANT"], "zephyr");
    EXPECT_EQ(vars["HOME"], std::getenv("HOME") ? std::getenv("HOME") : "");
    EXPECT_EQ(logged(), std::vector<std::string>{});
}

TEST_F(LaunchTest, SameConsoleShellIsWaitedForUntilTheUserTypesExit) {
    testsupport::StdinFeed typed("printenv VELSKY_VER > typed.txt\nexit 5\n");
    testsupport::StdoutCapture out;
    EXPECT_TRUE(launch("", true));
    EXPECT_EQ(read_file(dir / "typed.txt"), "1.2.3\n");
    EXPECT_NE(out.take().find("Type 'exit' to quit...\n"), std::string::npos);
}

TEST_F(LaunchTest, NewWindowReturnsAtOnceWhileItsShellRunsOnItsOwn) {
    ScopedVariable prompt("PROMPT", nullptr);
    testsupport::make_fifo(dir / "fifo");
    write_file(dir / "cmds.txt", "printenv PROMPT VELSKY_OLD_PS1 > fifo\n");
    testsupport::StdoutCapture out;
    // The shell blocks on the FIFO until the test reads it, so the call has answered before.
    EXPECT_TRUE(launch("cmds.txt", false));
    EXPECT_EQ(testsupport::read_fifo(dir / "fifo", std::chrono::seconds(20)), "(1.2.3) $P$G\n\n");
    EXPECT_EQ(out.take(), "");
}

TEST_F(LaunchTest, InterruptDuringTheRunEndsItAndAnswersTrue) {
    platform::install_interrupt_handler();
    write_file(dir / "cmds.txt", "kill -INT $PPID\nsleep 30\n");
    testsupport::StdoutCapture out;
    EXPECT_TRUE(launch("cmds.txt", true));
    EXPECT_EQ(logged(), std::vector<std::string>{"Exit toolchain."});
}

TEST_F(LaunchTest, MissingVersionFolderStartsNothing) {
    launcher.interpreter = marking_interpreter();
    EXPECT_FALSE(vel_launch::launch_toolchain(launcher, "9.9.9", "", true));
    EXPECT_FALSE(vel_launch::launch_toolchain(launcher, "9.9.9", "", false));
    EXPECT_EQ(logged(),
              (std::vector<std::string>{"Toolchain can't be empty.", "Toolchain can't be empty."}));
    EXPECT_FALSE(std::filesystem::exists(dir / "started"));
}

TEST_F(LaunchTest, AnythingNamedLikeTheVersionPasses) {
    write_file(dir / "tc" / "4.5.6", "not a folder");
    launcher.interpreter = marking_interpreter();
    EXPECT_TRUE(vel_launch::launch_toolchain(launcher, "4.5.6", "", true));
    EXPECT_TRUE(std::filesystem::exists(dir / "started"));
}

TEST_F(LaunchTest, ExitCodeOfTheShellIsIgnoredAndAMissingFileIsNoMatter) {
    launcher.interpreter = marking_interpreter();
    write_file(dir / "mark.sh", read_file(dir / "mark.sh") + "exit 9\n");
    EXPECT_TRUE(launch("no-such-file.txt", true));
    EXPECT_TRUE(std::filesystem::exists(dir / "started"));
    EXPECT_EQ(logged(), std::vector<std::string>{});
}

struct UnreadableCase {
    std::string name;
    std::function<void(const std::filesystem::path&)> make;
    std::string reason;
};

class LaunchUnreadable : public LaunchTest, public testing::WithParamInterface<UnreadableCase> {};

TEST_P(LaunchUnreadable, CommandFileThatCannotBeReadStartsNothing) {
    GetParam().make(dir / "cmds");
    launcher.interpreter = marking_interpreter();
    EXPECT_FALSE(launch("cmds", true));
    EXPECT_EQ(logged(), std::vector<std::string>{"Command file cmds " + GetParam().reason});
    EXPECT_FALSE(std::filesystem::exists(dir / "started"));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, LaunchUnreadable,
    testing::Values(UnreadableCase{"Folder",
                                   [](const auto& p) { std::filesystem::create_directory(p); },
                                   "is a folder."},
                    UnreadableCase{"NotUtf8",
                                   [](const auto& p) { write_file(p, "dir\n\xFF\xFE\n"); },
                                   "is not UTF-8 text."}),
    [](const auto& info) { return info.param.name; });

TEST_F(LaunchTest, CommandFileWithoutReadAccessStartsNothing) {
    if (::geteuid() == 0) GTEST_SKIP() << "read access is not checked for root";
    write_file(dir / "cmds", "dir\n");
    ::chmod((dir / "cmds").c_str(), 0);
    launcher.interpreter = marking_interpreter();
    EXPECT_FALSE(launch("cmds", true));
    EXPECT_EQ(logged(), std::vector<std::string>{"Command file cmds can't be read."});
    EXPECT_FALSE(std::filesystem::exists(dir / "started"));
}

TEST_F(LaunchTest, InterpreterThatCannotStartAnswersFalse) {
    launcher.interpreter = "/nonexistent/sh";
    EXPECT_FALSE(launch("", true));
    EXPECT_EQ(logged(), std::vector<std::string>{
                            "Start toolchain shell failed: [Errno 2] No such file or directory: "
                            "'/nonexistent/sh'"});
}

// The toolchain manager hands its own fields to the launch.
TEST(VelCtrlLaunch, ShellGetsTheManagersToolPathsForTheVersion) {
    testsupport::CtrlHarness h;
    std::filesystem::create_directory(h.toolchain() / "1.2.3");
    write_file(h.dir / "cmds.txt", "cat /proc/$$/environ > env.bin\nexit\n");
    auto ctrl = h.make_ctrl();
    testsupport::StdoutCapture out;
    EXPECT_TRUE(ctrl->launch_toolchain("1.2.3", "cmds.txt", true));
    auto vars = variables_of(read_file(h.dir / "env.bin"));
    EXPECT_EQ(vars["PATH"].rfind(R"(C:\velsky\tc\1.2.3\bin:)", 0), 0u) << vars["PATH"];
    EXPECT_EQ(vars["GIT_EXEC_PATH"], R"(C:\velsky\tc\1.2.3\git)");
    EXPECT_EQ(vars["GIT_TEMPLATE_DIR"], R"(C:\velsky\tc\1.2.3\git\templates)");
    EXPECT_EQ(vars["PYTHONHOME"], R"(C:\velsky\tc\1.2.3\python)");
    EXPECT_EQ(vars["PYTHONPATH"], R"(C:\velsky\tc\1.2.3\python\Lib)");
    EXPECT_EQ(vars["ZEPHYR_SDK_INSTALL_DIR"], R"(C:\velsky\tc\1.2.3\sdk)");
    EXPECT_FALSE(ctrl->launch_toolchain("1.2.4"));
    EXPECT_EQ(h.messages().back(), "Toolchain can't be empty.");
}

}  // namespace
