// The program copied to a folder whose name holds letters of two scripts and a blank, as a user's
// folder may ("C:\Users\Équipe\tools"), and started from a working folder named the same way:
// its settings, downloads, installs, command files, arguments and log keep every character.
#include <gtest/gtest.h>

#include "support/ArchiveMaker.hpp"
#include "support/HttpServer.hpp"
#include "support/Program.hpp"
#include "support/TempDir.hpp"

namespace fs = std::filesystem;
using namespace testsupport;

namespace {

const std::string kWelcome =
    "Welcome to Velmora Skyfold Utility CLI. Type 'help' or '?' to list commands.\n\n";

std::string box(const std::string& text) {
    std::string bar;
    for (size_t i = 0; i < text.size() + 2; ++i) bar += "═";
    return "╔" + bar + "╗\n║ " + text + " ║\n╚" + bar + "╝\n";
}

std::string unsupported(const std::string& line) {
    return "Error: '" + line +
           "' is not a supported command. Type 'help' to see the list of supported commands.\n";
}

class FolderNames : public testing::Test {
protected:
    TempDir root;
    const fs::path program_dir = root / "Prog\u00e9 \u0436";  // "Progé ж"
    const fs::path work = root / "Arbeit \u0436 \u00fc";      // "Arbeit ж ü"
    const fs::path toolchains = work / "tc \u00e9\u0436";
    HttpServer server;
    std::vector<std::string> program = install_program(program_dir);

    void SetUp() override {
        fs::create_directories(work);
        // With the byte-order mark the configuration is UTF-8 on every platform.
        write_file(program_dir / "conf" / "env_conf.yml",
                   "\xEF\xBB\xBF" + test_env_conf(work / "dl \u00e9\u0436", toolchains));
        write_file(program_dir / "conf" / "server_setting.xml",
                   "<ServerSetting><BaseUrl>" + server.url("/base/") +
                       "</BaseUrl><Toolchain><OS name=\"Windows\"><UrlPath>win/</UrlPath>"
                       "<InstallPath>x</InstallPath><ZipNameFormat>tc_{version}.zip"
                       "</ZipNameFormat></OS></Toolchain></ServerSetting>");
        server.on("/base/win/info.yml",
                  Reply::ok("tool_ver:\n  - Windows: '1.0.0.0.0'\n"
                            "toolchain_ver:\n  - '1.0.0': ''\n  - '1.1.0': ''\n"));
    }

    Finished run_cmds(const std::string& cmds) {
        auto cmd = program;
        cmd.insert(cmd.end(), {"--default_cmd", cmds});
        ChildProgram child(cmd, work, {{"COLUMNS", "80"}});
        return child.wait();
    }
    // What the run wrote after the welcome line.
    static std::string after_welcome(const std::string& out) {
        auto at = out.find(kWelcome);
        return at == std::string::npos ? "(no welcome line) " + out
                                       : out.substr(at + kWelcome.size());
    }
    std::string log_text() const {
        std::string all;
        for (const auto& e : fs::directory_iterator(work / "logs")) all += read_file(e.path());
        return all;
    }
};

}  // namespace

TEST_F(FolderNames, ListsAndInstallsAVersion) {
    make_archive(root / "tc_1.0.0.zip", Format::zip,
                 {folder("1.0.0/"), file("1.0.0/bin/tool.exe", "MZ", 0755)});
    server.on("/base/win/tc_1.0.0.zip", Reply::from_file(root / "tc_1.0.0.zip"));
    auto r = run_cmds("toolchain_install -v 1.0.0;toolchain_list");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out.find("Sync server information failed."), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("failed"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find(box("Toolchain Version List") + "1.0.0 [Installed]\n1.1.0\n"),
              std::string::npos)
        << r.out;
    EXPECT_EQ(read_file(toolchains / "1.0.0" / "bin" / "tool.exe"), "MZ");
    EXPECT_EQ(server.hits("/base/win/tc_1.0.0.zip"), 1);
    EXPECT_NE(log_text().find(" - Install Toolchain"), std::string::npos);
}

TEST_F(FolderNames, ReadsACommandFileWithANonAsciiName) {
    fs::create_directories(toolchains / "1.0.0");
    for (const std::string name : {"cmds_\u00e9.txt", "cmds_\u0436.txt", "\u0436\u00e9.txt"}) {
        const std::string mark = "read from " + std::to_string(name.size());
        write_file(work / name, "ECHO " + mark + "\n");
        auto r = run_cmds("toolchain_launch -v 1.0.0 -n -f " + name);
        EXPECT_EQ(r.status, 0) << name;
        EXPECT_NE(r.out.find(mark + "\n"), std::string::npos) << name << "\n" << r.out;
    }
}

TEST_F(FolderNames, KeepsNonAsciiDefaultCmdTextInItsOutputAndLog) {
    const std::string wide = "h\u00e9llo\U0001F600 \u2713", latin = "Gr\u00fc\u00dfe \u00e9";
    auto r = run_cmds(wide + ";" + latin);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(after_welcome(r.out),
              unsupported(wide) + unsupported(latin) + "Exiting Velmora Skyfold Utility CLI.\n");
    // The log file is in the system's text encoding (the ANSI code page on Windows), which may
    // hold only some of these characters: those records that it can hold are whole.
    const std::string log = log_text();
    EXPECT_NE(log.find(as_program_log_file_text(" - " + unsupported(latin))), std::string::npos)
        << log;
    if (!windows_program()) {
        EXPECT_NE(log.find(" - Executing default command: " + wide + ";" + latin + "\n"),
                  std::string::npos)
            << log;
        EXPECT_NE(log.find(" - " + unsupported(wide)), std::string::npos) << log;
    }
}
