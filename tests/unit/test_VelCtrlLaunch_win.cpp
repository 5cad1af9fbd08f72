// A whole toolchain launch with the real cmd. Wine's cmd resets PROMPT and ends a /K shell at
// once without a console, so the test reads back the other variables and the answers.
#include <gtest/gtest.h>

#include "lib/VelCtrl.hpp"
#include "platform/Launch.hpp"
#include "support/Capture.hpp"
#include "support/CtrlHarness.hpp"

namespace {

using testsupport::read_file;
using testsupport::write_file;

bool has_line(const std::string& text, const std::string& line) {
    return text.find(line + "\r\n") != std::string::npos;
}

TEST(VelCtrlLaunchWin, SameConsoleShellRunsTheFileInTheBuiltEnvironment) {
    testsupport::CtrlHarness h;
    std::filesystem::create_directory(h.toolchain() / "1.2.3");
    write_file(h.dir / "cmds.txt", "set > env.txt\n\nexit 3\n");
    const std::string own_path = platform::Environment::current().get("PATH").value_or("");
    auto ctrl = h.make_ctrl();
    testsupport::StdoutCapture out;
    EXPECT_TRUE(ctrl->launch_toolchain("1.2.3", "cmds.txt", true));
    const std::string env = read_file(h.dir / "env.txt");
    EXPECT_TRUE(has_line(env, "VELSKY_VER=1.2.3")) << env;
    EXPECT_TRUE(has_line(env, "VELSKY_OLD_PATH=" + own_path)) << env;
    EXPECT_NE(env.find("=C:\\velsky\\tc\\1.2.3\\bin;" + own_path + "\r\n"), std::string::npos)
        << env;
    EXPECT_TRUE(has_line(env, "GIT_EXEC_PATH=C:\\velsky\\tc\\1.2.3\\git")) << env;
    EXPECT_TRUE(has_line(env, "GIT_CONFIG_NOSYSTEM=1")) << env;
    EXPECT_TRUE(has_line(env, "ZEPHYR_TOOLCHAIN_VARIANT=zephyr")) << env;
    EXPECT_TRUE(has_line(env, "ZEPHYR_SDK_INSTALL_DIR=C:\\velsky\\tc\\1.2.3\\sdk")) << env;
}

TEST(VelCtrlLaunchWin, NewWindowAnswersAtOnceAndAMissingVersionFails) {
    testsupport::CtrlHarness h;
    std::filesystem::create_directory(h.toolchain() / "1.2.3");
    auto ctrl = h.make_ctrl();
    EXPECT_TRUE(ctrl->launch_toolchain("1.2.3"));
    EXPECT_FALSE(ctrl->launch_toolchain("1.2.4", "", true));
    EXPECT_EQ(h.messages().back(), "Toolchain can't be empty.");
}

}  // namespace
