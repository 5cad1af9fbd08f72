// The shell's commands over a whole start-up, without a server: the driver commands with
// stand-in driver programs, and the list in debug mode.
#include <gtest/gtest.h>

#include "VelskyCLI.hpp"
#include "platform/Paths.hpp"
#include "support/Capture.hpp"
#include "support/TempDir.hpp"

namespace fs = std::filesystem;
using testsupport::write_file;

namespace {

// Keeps two folders apart: root stands for the program folder with its configuration and drivers,
// and work is the current directory that holds downloads and toolchains.
class Commands : public testing::Test {
protected:
    testsupport::TempDir root, work;
    testsupport::Cwd cwd{work.path()};

    void SetUp() override {
        // The folder paths are in single quotes because YAML then leaves the backslashes of a
        // Windows path alone.
        write_file(root / "conf" / "env_conf.yml",
                   "DOWNLOAD_PATH: '" + (work / "dl").string() + "'\nTOOLCHAIN_PATH: '" +
                       (work / "tc").string() +
                       "'\nENV_PATH_LIST:\n  - PLATFORM: 'Windows'\n    GIT_EXEC_PATH: 'g'\n"
                       "    GIT_TEMPLATE_DIR: 't'\n    PATH: 'p'\n    PYTHONHOME: 'h'\n"
                       "    PYTHONPATH: 'l'\n    ZEPHYR_SDK_INSTALL_DIR: 'z'\n");
    }

    // A stand-in driver program under `name` that ends with `status`.
    void install_driver(const std::string& name, int status) {
        fs::copy_file(platform::program_dir() / FAKE_DRIVER_NAME, root / name);
        // The plan lies beside the copied program under the same name plus .plan, so each driver
        // in a test can have its own status.
        write_file((root / name).string() + ".plan",
                   std::to_string(status) + " 0\n" + (root / "driver" / "x.log").string() + "\n");
    }

    std::unique_ptr<VelskyCLI> start(bool debug = false) {
        // Swallows what the start-up prints, so that tests compare the output of their commands
        // alone.
        testsupport::StdoutCapture quiet;
        ProgramOptions options;
        options.debug = debug;
        return std::make_unique<VelskyCLI>(options, root.path());
    }

    // Returns the printed text and hands the command's result back through the last parameter.
    static std::string shown(VelskyCLI& cli, const std::string& line, CommandResult& result) {
        testsupport::StdoutCapture out;
        result = cli.onecmd(line);
        return out.take();
    }
};

// The width is counted in bytes, so the frame fits ASCII text. "Install PXD driver" has 18 letters
// and gets 20 bars, one more for the blank on each side.
std::string box(const std::string& text) {
    std::string bar;
    for (size_t i = 0; i < text.size() + 2; ++i) bar += "═";
    return "╔" + bar + "╗\n║ " + text + " ║\n╚" + bar + "╝\n";
}

}  // namespace

// Exit status 0 gives the done line and an empty result; status 3 gives the failure line and
// false. The extra word after uninstall_pxd does not stop the command.
TEST_F(Commands, DriverCommandsReportTheProgramsOutcome) {
    install_driver("InstPXD.exe", 0);
    install_driver("RmvPXD.exe", 3);
    auto cli = start();
    CommandResult result;
    EXPECT_EQ(shown(*cli, "install_pxd", result), box("Install PXD driver") + "Install PXD Done\n");
    EXPECT_EQ(result, std::nullopt);
    EXPECT_EQ(shown(*cli, "uninstall_pxd now", result),
              box("UnInstall PXD driver") + "UnInstall PXD driver failed\n");
    EXPECT_EQ(result, CommandResult(false));
}

TEST_F(Commands, DebugModeListsTheInstalledVersionsOnly) {
    // The debug option takes effect when this file is in the working directory.
    write_file(work / "server_setting.xml", "<S><Toolchain /></S>");
    fs::create_directories(work / "tc" / "1.0.0");
    fs::create_directories(work / "tc" / "1.2");
    // Version 9.9.9 is offered but not installed, so it must stay out of the list, as must the
    // folder named 1.2.
    write_file(work / "dl" / "info.yml", "toolchain_ver:\n  - '9.9.9': ''\n");
    auto cli = start(/*debug=*/true);
    ASSERT_TRUE(cli->debug_mode);
    CommandResult result;
    EXPECT_EQ(shown(*cli, "toolchain_list", result),
              box("Toolchain Version List") + "1.0.0 [Installed]\n");
    EXPECT_EQ(result, std::nullopt);
}

// An empty list is reported as false, whereas uninstalling a version that is not there prints a
// line and leaves the result empty.
TEST_F(Commands, NothingInstalledAndNothingOffered) {
    auto cli = start();
    CommandResult result;
    EXPECT_EQ(shown(*cli, "toolchain_list", result), "There's no available toolchain.\n");
    EXPECT_EQ(result, CommandResult(false));
    EXPECT_EQ(shown(*cli, "toolchain_uninstall -v 1.0.0", result),
              "There is no specific toolchain archives here.\n");
    EXPECT_EQ(result, std::nullopt);
}
