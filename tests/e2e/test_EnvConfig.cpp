#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "support/Capture.hpp"
#include "support/TempDir.hpp"

namespace fs = std::filesystem;

namespace {

// Runs the built program in `dir` and answers its standard output.
std::string run_program(const fs::path& dir, const std::string& args) {
    std::string command = "cd '" + dir.string() + "' && '" VELSKYUTIL_EXE "' " + args + " 2>&1";
    std::string out;
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return out;
    char buf[4096];
    while (size_t n = fread(buf, 1, sizeof buf, pipe)) out.append(buf, n);
    pclose(pipe);
    return testsupport::strip_ansi(out);
}

}  // namespace

TEST(EnvConfigStartup, TheShippedConfigurationBesideTheProgramIsRead) {
    ASSERT_TRUE(fs::exists(fs::path(VELSKYUTIL_EXE).parent_path() / "conf" / "env_conf.yml"));
    testsupport::TempDir work;
    std::string out = run_program(work.path(), "-s -d --default_cmd exit");
    EXPECT_NE(out.find("\u2755\u2755 Disable Debug Mode \u2755\u2755"), std::string::npos) << out;
    EXPECT_EQ(out.find("not exist."), std::string::npos) << out;
    // "{root}" is C:\velsky on every system; here that is one folder name.
    EXPECT_TRUE(fs::is_directory(work / "C:\\velsky\\download"));
    EXPECT_TRUE(fs::is_directory(work / "C:\\velsky\\toolchain"));
}

TEST(EnvConfigStartup, ALocalServerSettingsFileKeepsDebugMode) {
    testsupport::TempDir work;
    testsupport::write_file(work / "server_setting.xml", "<Settings />");
    std::string out = run_program(work.path(), "-s -d --default_cmd exit");
    EXPECT_NE(out.find("\u2755\u2755 Enable Debug Mode \u2755\u2755"), std::string::npos) << out;
}
