#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "support/Capture.hpp"
#include "support/Program.hpp"
#include "support/TempDir.hpp"

namespace fs = std::filesystem;

namespace {

// Runs a copy of the built program with the environment configuration shipped beside it (but no
// server settings, so that it never reaches out to a server) in `dir`; answers its output.
std::string run_program(const fs::path& dir, const std::vector<std::string>& args) {
    testsupport::TempDir program_dir;
    auto cmd = testsupport::install_program(program_dir.path());
    auto shipped = fs::path(testsupport::program_command({}).back()).parent_path() / "conf";
    fs::create_directories(program_dir / "conf");
    fs::copy_file(shipped / "env_conf.yml", program_dir / "conf" / "env_conf.yml");
    cmd.insert(cmd.end(), args.begin(), args.end());
    testsupport::ChildProgram child(cmd, dir);
    return testsupport::strip_ansi(child.wait().out);
}

}  // namespace

TEST(EnvConfigStartup, TheShippedConfigurationBesideTheProgramIsRead) {
    ASSERT_TRUE(fs::exists(fs::path(VELSKYUTIL_EXE).parent_path() / "conf" / "env_conf.yml"));
    testsupport::TempDir work;
    std::string out = run_program(work.path(), {"-s", "-d", "--default_cmd", "exit"});
    EXPECT_NE(out.find("\u2755\u2755 Disable Debug Mode \u2755\u2755"), std::string::npos) << out;
    EXPECT_EQ(out.find("not exist."), std::string::npos) << out;
    if (testsupport::windows_program()) {
        // "{root}" is C:\velsky: for the Windows program, on its own drive C:.
        EXPECT_TRUE(fs::is_directory(testsupport::wine_c_drive() / "velsky" / "download"));
        EXPECT_TRUE(fs::is_directory(testsupport::wine_c_drive() / "velsky" / "toolchain"));
    } else {
        // "{root}" is C:\velsky on every system; here that is one folder name.
        EXPECT_TRUE(fs::is_directory(work / "C:\\velsky\\download"));
        EXPECT_TRUE(fs::is_directory(work / "C:\\velsky\\toolchain"));
    }
}

TEST(EnvConfigStartup, ALocalServerSettingsFileKeepsDebugMode) {
    testsupport::TempDir work;
    testsupport::write_file(work / "server_setting.xml", "<Settings />");
    std::string out = run_program(work.path(), {"-s", "-d", "--default_cmd", "exit"});
    EXPECT_NE(out.find("\u2755\u2755 Enable Debug Mode \u2755\u2755"), std::string::npos) << out;
}
