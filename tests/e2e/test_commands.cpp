// The whole program against a local server: the start-up's update check and every toolchain and
// driver command, with the program installed in a folder of its own.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <optional>
#include <regex>
#include <set>
#include <sstream>
#include <thread>

#include "support/ArchiveMaker.hpp"
#include "support/HttpServer.hpp"
#include "support/Program.hpp"
#include "support/Pty.hpp"
#include "support/RandomBytes.hpp"
#include "support/TempDir.hpp"

namespace fs = std::filesystem;
using namespace testsupport;

namespace {

// Start-up output comes before this text and command output after it. Tests cut the output here,
// and some look for text glued directly to it, which proves nothing else was printed in between.
const std::string kWelcome =
    "Welcome to Velmora Skyfold Utility CLI. Type 'help' or '?' to list commands.\n\n";
const std::string kExiting = "Exiting Velmora Skyfold Utility CLI.\n";

std::string box(const std::string& text) {
    // The bar is two wider than the text, for the blanks on either side: "Tool Version: 2.0.0" has
    // 19 characters and gets 21 bar signs. size() counts bytes, so the width only comes out right
    // for plain ASCII titles.
    std::string bar;
    for (size_t i = 0; i < text.size() + 2; ++i) bar += "═";
    return "╔" + bar + "╗\n║ " + text + " ║\n╚" + bar + "╝\n";
}

// The output without the final lines of the progress displays, whose timings vary.
std::string without_progress(const std::string& out) {
    std::string kept;
    size_t from = 0;
    while (from < out.size()) {
        size_t nl = out.find('\n', from);
        // The newline stays with its line, so dropping a progress line leaves no empty line
        // behind. A last line without a newline runs to the end of the text and is filtered the
        // same way.
        size_t end = nl == std::string::npos ? out.size() : nl + 1;
        std::string line = out.substr(from, end - from);
        // The blank after each word matters: "Install toolchain failed" and "Download toolchain
        // failed" do not match these prefixes and are kept, and box titles start with a frame
        // sign.
        if (!line.starts_with("Downloading ") && !line.starts_with("Installing ")) kept += line;
        from = end;
    }
    return kept;
}

// GoogleTest builds a new fixture object for each test, so folders, server and installed program
// are not shared between tests. Within one test they persist from run to run, which lets a later
// run meet what an earlier one left.
class Installation : public testing::Test {
protected:
    TempDir program_dir, work, data;
    HttpServer server;
    // Initialised from program_dir, so it has to stay declared after it: members are built in the
    // order of their declaration.
    std::vector<std::string> program = install_program(program_dir.path());

    fs::path download() const { return data / "download"; }
    fs::path toolchains() const { return data / "toolchain"; }

    void SetUp() override {
        // Both folders point into the test's own data folder. The single entry is for PLATFORM
        // 'Windows', the one the program looks up; an entry for another platform alone stops the
        // start-up, as a later test checks.
        write_file(program_dir / "conf" / "env_conf.yml",
                   "DOWNLOAD_PATH: '" + download().string() + "'\n" + "TOOLCHAIN_PATH: '" +
                       toolchains().string() + "'\n" +
                       "ENV_PATH_LIST:\n"
                       "  - PLATFORM: 'Windows'\n"
                       "    GIT_EXEC_PATH: 'git-{toolchain_ver}'\n"
                       "    GIT_TEMPLATE_DIR: 'templates'\n"
                       "    PATH: '{root}\\tc\\{toolchain_ver}\\bin'\n"
                       "    PYTHONHOME: 'py'\n"
                       "    PYTHONPATH: 'pylib'\n"
                       "    ZEPHYR_SDK_INSTALL_DIR: 'sdk'\n");
        // Base, path and name are joined into the address: "/base/" with "win/" and version 1.0.0
        // gives /base/win/tc_1.0.0.zip, the form under which the tests register their archives.
        write_settings(server.url("/base/"), "win/", "tc_{version}.zip");
        serve_info("1.0.0.0.0", {"1.0.0", "1.1.0"});
    }

    // Replaces the whole settings file. Each run starts a new process, so a call takes effect from
    // the next run on.
    void write_settings(const std::string& base, const std::string& path, const std::string& name) {
        write_file(program_dir / "conf" / "server_setting.xml",
                   "<ServerSetting><BaseUrl>" + base +
                       "</BaseUrl><Toolchain><OS name=\"Windows\"><UrlPath>" + path +
                       "</UrlPath><InstallPath>x</InstallPath><ZipNameFormat>" + name +
                       "</ZipNameFormat></OS></Toolchain></ServerSetting>");
    }

    // Answers the update check. tool_ver decides whether the new-version note appears, and offered
    // becomes the list of known versions. With an empty list the toolchain_ver key is still
    // written, but without a value, which is not the same as a file that cannot be read. A later
    // call replaces the earlier answer.
    void serve_info(const std::string& tool_ver, const std::vector<std::string>& offered) {
        std::string info = "tool_ver:\n  - Windows: '" + tool_ver + "'\ntoolchain_ver:\n";
        for (const auto& v : offered) info += "  - '" + v + "': ''\n";
        server.on("/base/win/info.yml", Reply::ok(info));
    }

    // Runs the program once to its end. It works in the work folder, so its logs folder and
    // relative file names such as cmds.txt are found there. COLUMNS is pinned because the layout
    // of the output may depend on the width. Only standard output is filtered; err stays as the
    // program wrote it.
    Finished run(const std::vector<std::string>& args, const std::string& input = "") {
        auto cmd = program;
        cmd.insert(cmd.end(), args.begin(), args.end());
        ChildProgram child(cmd, work.path(), {{"COLUMNS", "80"}});
        child.write(input);
        auto r = child.wait();
        r.out = without_progress(r.out);
        return r;
    }
    // The commands are separated by semicolons and run in order. The program ends by itself after
    // the last one, so the exiting line is expected even when the list holds no exit.
    Finished run_cmds(const std::string& cmds) { return run({"--default_cmd", cmds}); }
};

}  // namespace

TEST_F(Installation, StartUpSyncsAndNotesANewerTool) {
    // One step above the 1.0.0.0.0 that the program reports when there is no version.txt, so the
    // smallest difference in the last part has to count.
    serve_info("1.0.0.0.1", {});
    auto r = run_cmds("exit");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, box("Sync Server Information") +
                         "\n\U0001F514 Note: Detected a new version of the Tool. Please upgrade "
                         "the tool manually\n\n" +
                         kWelcome + kExiting);
    EXPECT_EQ(server.hits("/base/win/info.yml"), 1);
    EXPECT_EQ(server.last_header("/base/win/info.yml", "User-Agent"), "Mozilla/5.0");
    // The information file is kept in the configured download folder after the check.
    EXPECT_TRUE(fs::exists(download() / "info.yml"));
}

TEST_F(Installation, NoNoteForTheSameOrAnOlderServerVersion) {
    // The file overrides the built-in version. The line break and blanks after the number must be
    // trimmed, or the box below would not match.
    write_file(program_dir / "version.txt", "2.0.0\n  ");
    serve_info("1.9.9", {});
    auto r = run_cmds("show_version");
    EXPECT_EQ(r.out,
              box("Sync Server Information") + kWelcome + box("Tool Version: 2.0.0") + kExiting);
}

TEST_F(Installation, AVersionFileFromAWindowsEditorIsReadAsItsVersion) {
    // A byte order mark before the version, and an ideographic space and a Windows line end after
    // it. If any of them stayed, the version would not equal the served 2.0.0 and the box would
    // differ.
    write_file(program_dir / "version.txt", "\uFEFF2.0.0\u3000\r\n");
    serve_info("2.0.0", {});
    auto r = run_cmds("show_version");
    EXPECT_EQ(r.out,
              box("Sync Server Information") + kWelcome + box("Tool Version: 2.0.0") + kExiting);
}

TEST_F(Installation, UnreachableServerIsReportedAndStartUpGoesOn) {
    // Nothing listens on this port, so the connection itself fails, unlike a server that answers
    // with an error status.
    write_settings("http://127.0.0.1:" + std::to_string(unused_port()) + "/", "", "x");
    auto r = run_cmds("show_version");
    EXPECT_EQ(r.status, 0);
    EXPECT_NE(r.out.find(box("Sync Server Information")), std::string::npos);
    EXPECT_NE(
        r.out.find("Sync server information failed.\n" + kWelcome + box("Tool Version: 1.0.0.0.0")),
        std::string::npos)
        << r.out;
}

TEST_F(Installation, DebugModeWithALocalSettingsFileSkipsTheCheck) {
    // The settings file lies in the working folder and its Toolchain element is empty. Together
    // with -d this skips the check, so the expected output has no sync box and no version is
    // known.
    write_file(work / "server_setting.xml", "<S><Toolchain /></S>");
    auto r = run({"-d", "--default_cmd", "toolchain_list"});
    EXPECT_EQ(r.out, kWelcome + "There's no available toolchain.\n" + kExiting);
    EXPECT_EQ(server.hits("/base/win/info.yml"), 0);
}

TEST_F(Installation, InstallListAndUninstall) {
    // The archive carries the version folder itself, so unpacking it gives
    // toolchain/1.0.0/bin/tool.exe.
    make_archive(data / "tc_1.0.0.zip", Format::zip,
                 {folder("1.0.0/"), file("1.0.0/bin/tool.exe", "MZ", 0755)});
    server.on("/base/win/tc_1.0.0.zip", Reply::from_file(data / "tc_1.0.0.zip"));
    // The second install meets a version that is already there, and the last uninstall names one
    // that never was. One run covers them all, so each command sees the state left by those before
    // it.
    auto r = run_cmds(
        "toolchain_install -v 1.0.0;toolchain_list;toolchain_install --ver 1.0.0;"
        "toolchain_uninstall -v 1.0.0;toolchain_uninstall -v 9.9.9");
    EXPECT_EQ(r.status, 0);
    // Drops the start-up part, so the positions compared below belong to the commands alone.
    std::string after = r.out.substr(r.out.find(kWelcome) + kWelcome.size());
    auto at = [&after](const std::string& s) { return after.find(s); };
    EXPECT_LT(at(box("Download Toolchain")), at(box("Install Toolchain")));
    // 1.1.0 is offered by the information file but was not installed, so it is listed without the
    // mark.
    EXPECT_NE(at(box("Toolchain Version List") + "1.0.0 [Installed]\n1.1.0\n"), std::string::npos)
        << after;
    EXPECT_NE(at(testsupport::as_program_logs("Please manually remove the toolchain directory "
                                              "under the " +
                                              toolchains().string() + " path.\n")),
              std::string::npos)
        << after;
    EXPECT_NE(at("There is no specific toolchain archives here.\n"), std::string::npos);
    // First and last occurrence are the same place, so the box was printed exactly once although
    // install was asked for twice.
    EXPECT_EQ(after.find(box("Download Toolchain")), after.rfind(box("Download Toolchain")))
        << "an installed version is not downloaded again";
    EXPECT_EQ(read_file(toolchains() / "1.0.0" / "bin" / "tool.exe"), "MZ");
    EXPECT_TRUE(fs::is_directory(toolchains() / "1.0.0")) << "uninstall only tells the user";
    EXPECT_EQ(server.hits("/base/win/tc_1.0.0.zip"), 1);
}

// ---- a failed install leaves the version uninstalled, and a second one repairs it ----

namespace {

std::vector<Member> good_toolchain() {
    return {folder("1.2.3/"), file("1.2.3/bin/tool.exe", "MZ", 0755)};
}

// Random contents hardly compress, so the archive stays about n times size bytes: 40 members of
// 4,000 bytes make some 160 kB. Cutting it in half therefore loses members and not just the tail
// of the format.
std::vector<Member> many_members(int n, std::size_t size) {
    std::vector<Member> members{folder("1.2.3/")};
    for (int i = 0; i < n; ++i)
        members.push_back(file("1.2.3/m" + std::to_string(i), random_bytes(size, unsigned(i))));
    return members;
}

// Sets version 1.2.3 among neighbours: another installed version and a loose file. A failed
// install and its repair must leave both untouched, which expect_repaired checks.
class RepairedInstall : public Installation {
protected:
    void SetUp() override {
        // The base writes the configuration and a default information file first; the next line
        // then replaces that file's answer.
        Installation::SetUp();
        serve_info("1.0.0.0.0", {"0.9.0", "1.2.3"});
        write_file(toolchains() / "0.9.0" / "bin" / "tool.exe", "another version");
        write_file(toolchains() / "notes.txt", "mine");
    }

    std::string archive_bytes(Format format, const std::vector<Member>& members) const {
        // The name has no extension, so the format comes from the argument alone. The file is
        // removed after reading, so every call starts from nothing.
        auto made = data / "made";
        make_archive(made, format, members);
        auto bytes = read_file(made);
        fs::remove(made);
        return bytes;
    }

    // The first download of tc_1.2.3<ext> answers `bad`, every later one a good archive.
    void serve(const std::string& ext, Format format, std::string bad) {
        write_settings(server.url("/base/"), "win/", "tc_{version}" + ext);
        // The two replies make the second install download again. If the program reused the
        // archive kept from the failed attempt, it would fail a second time.
        server.on("/base/win/tc_1.2.3" + ext,
                  {Reply::ok(std::move(bad)), Reply::ok(archive_bytes(format, good_toolchain()))});
    }

    std::string logs() const {
        std::string text;
        for (const auto& e : fs::directory_iterator(work / "logs")) text += read_file(e.path());
        return text;
    }

    static std::string listing(bool installed) {
        return box("Toolchain Version List") + "0.9.0 [Installed]\n1.2.3" +
               (installed ? " [Installed]" : "") + "\n";
    }

    // What the commands after the failed install show, and what is left around the version.
    void expect_repaired(const std::string& after_failure) {
        // Compares the whole text, so an extra message during the second install fails the test as
        // much as a missing box. The first listing shows 1.2.3 without its mark: the failed
        // attempt must not count as installed.
        EXPECT_EQ(after_failure, listing(false) + box("Download Toolchain") +
                                     box("Install Toolchain") + listing(true) + kExiting)
            << logs();
        EXPECT_EQ(read_file(toolchains() / "1.2.3" / "bin" / "tool.exe"), "MZ");
        EXPECT_EQ(read_file(toolchains() / "0.9.0" / "bin" / "tool.exe"), "another version");
        EXPECT_EQ(read_file(toolchains() / "notes.txt"), "mine");
        // Compares every name in the toolchain folder, hidden ones included, so a leftover staging
        // folder or a half-unpacked version shows up as an extra entry.
        std::set<std::string> left;
        for (const auto& e : fs::directory_iterator(toolchains()))
            left.insert(e.path().filename().string());
        EXPECT_EQ(left, (std::set<std::string>{"0.9.0", "1.2.3", "notes.txt"}));
    }

    void install_fails_then_is_repaired() {
        auto r = run_cmds(
            "toolchain_install -v 1.2.3;toolchain_list;toolchain_install -v 1.2.3;toolchain_list");
        // The archive arrives whole as far as the server is concerned, so both boxes appear and
        // only the unpacking reports the failure.
        std::string failed = box("Download Toolchain") + box("Install Toolchain") +
                             "Install toolchain failed\n";
        auto at = r.out.find(kWelcome + failed);
        // Ends only this helper, not the test that called it. The early return keeps substr below
        // from working with a position that was not found.
        ASSERT_NE(at, std::string::npos) << r.out;
        expect_repaired(r.out.substr(at + kWelcome.size() + failed.size()));
    }
};

}  // namespace

TEST_F(RepairedInstall, AfterADamagedOrRefusedArchiveTheVersionIsNotInstalled) {
    struct Case {
        std::string what, ext;
        Format format;
        // Called only when its case runs, so each unusable archive is built just before it is
        // served.
        std::function<std::string()> bad;
    };
    const Case cases[] = {
        {"a truncated tar.bz2", ".tar.bz2", Format::tar_bzip2,
         [&] {
             auto bytes = archive_bytes(Format::tar_bzip2, many_members(40, 4000));
             return bytes.substr(0, bytes.size() / 2);
         }},
        {"a truncated tar.xz", ".tar.xz", Format::tar_xz,
         [&] {
             auto bytes = archive_bytes(Format::tar_xz, many_members(40, 4000));
             return bytes.substr(0, bytes.size() / 2);
         }},
        {"a damaged member", ".zip", Format::zip,
         [&] {
             make_archive(data / "damaged.zip", Format::zip, many_members(40, 4000));
             // The damaged member is the 31st of 40, so there are good members before it that may
             // already be unpacked when the damage is met.
             damage_zip_member(data / "damaged.zip", "1.2.3/m30");
             return read_file(data / "damaged.zip");
         }},
        {"a refused member", ".tar.xz", Format::tar_xz,
         [&] {
             auto members = many_members(40, 4000);
             // Placed last, so the folder and 40 harmless members come before the one whose path
             // leads out of the target. Those must not stay behind as an installed version.
             members.push_back(file("../outside.txt", "out"));
             return archive_bytes(Format::tar_xz, members);
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The previous case ended with 1.2.3 installed. An installed version is not downloaded
        // again, so without this the next case would never reach its unusable archive.
        fs::remove_all(toolchains() / "1.2.3");
        serve(c.ext, c.format, c.bad());
        install_fails_then_is_repaired();
        // This is where "../outside.txt" leads when taken from the toolchain folder. Had the file
        // landed inside that folder instead, the comparison of names in expect_repaired would have
        // shown it.
        EXPECT_FALSE(fs::exists(data / "outside.txt"));
    }
}

TEST_F(RepairedInstall, AfterAFullDiskTheVersionIsNotInstalled) {
    // A small file system of its own as the toolchain folder.
    fs::remove_all(toolchains());
    // SetUp's files are cleared and an empty mount point is made. They are written again after the
    // mount, because a mount hides what the folder held before.
    fs::create_directories(toolchains());
    if (std::system(("mount -t tmpfs -o size=256k velsky-full " + quoted(toolchains()) +
                     " 2>/dev/null")
                        .c_str()) != 0)
        GTEST_SKIP() << "no small file system can be mounted here (needs root)";
    // Declared only once the mount has succeeded. Its destructor also runs when the test leaves
    // early, and before the fixture's members are destroyed, so the temporary folder is no longer
    // a mount point when it is cleaned up.
    struct Unmount {
        fs::path at;
        ~Unmount() { std::system(("umount " + quoted(at)).c_str()); }
    } unmount{toolchains()};
    write_file(toolchains() / "0.9.0" / "bin" / "tool.exe", "another version");
    write_file(toolchains() / "notes.txt", "mine");
    // Four members of 200,000 bytes need 800,000, while the file system holds 262,144: the first
    // fits and the second does not. The download folder lies outside the mount, so the archive
    // itself arrives whole. The repair has room only if the partial files were removed.
    serve(".zip", Format::zip, archive_bytes(Format::zip, many_members(4, 200'000)));
    install_fails_then_is_repaired();
}

TEST_F(RepairedInstall, AfterAnInterruptTheVersionIsNotInstalled) {
    // The archive is intact; its 20,000 small members only make the unpacking last long enough for
    // the interrupt to fall into it.
    serve(".tar.xz", Format::tar_xz, archive_bytes(Format::tar_xz, many_members(20000, 8)));
    // run() sends its input and waits for the end at once. Here the signal has to be sent in
    // between, so the child is driven by hand.
    ChildProgram child(program, work.path(), {{"COLUMNS", "80"}});
    child.write("toolchain_install -v 1.2.3\n");
    ASSERT_TRUE(child.wait_for_output(box("Install Toolchain")));
    child.send_signal(SIGINT);
    // The interrupt ends the command and not the program. The remaining commands are sent only
    // after this line, so they cannot get mixed up with the interrupted install.
    ASSERT_TRUE(child.wait_for_output("Type 'exit' to quit...\n"));
    child.write("toolchain_list\ntoolchain_install -v 1.2.3\ntoolchain_list\nexit\n");
    auto r = child.wait();
    auto out = without_progress(r.out);
    std::string interrupted = box("Install Toolchain") + "\nType 'exit' to quit...\n";
    auto at = out.find(interrupted);
    ASSERT_NE(at, std::string::npos) << out;
    // The prompts before each command aside, the same as after any other failure.
    const std::string prompt = "(velskyutil) manager> ";
    // The commands came through standard input and not through --default_cmd, so prompts stand
    // between the outputs. Each pass removes one and searches again until none is left.
    std::string after = out.substr(at + interrupted.size());
    for (auto p = after.find(prompt); p != std::string::npos; p = after.find(prompt))
        after.erase(p, prompt.size());
    expect_repaired(after);
}

TEST_F(Installation, ArchiveNamesWithDotsOrBlanksAreInstalled) {
    // The dots and the blank belong to the file name or the version and are not steps in a path:
    // "tc_..{version}.zip" with 1.1.0 gives tc_..1.1.0.zip. The version 1..2 is not in the
    // information file and is installed all the same.
    const std::pair<std::string, std::string> cases[] = {
        {"tc {version}.zip", "1.0.0"},
        {"tc_..{version}.zip", "1.1.0"},
        {"tc_{version}.zip", "1..2"},
    };
    for (const auto& [name_format, version] : cases) {
        std::string name = name_format.substr(0, name_format.find('{')) + version + ".zip";
        // The top folder is named v1.0.0 and not 1.0.0, so the files are expected under the name
        // the archive gives. It differs per case, which keeps the three installs apart.
        make_archive(data / name, Format::zip, {folder("v" + version + "/"), file("v" + version + "/a", "x")});
        server.on("/base/win/" + name, Reply::from_file(data / name));
        write_settings(server.url("/base/"), "win/", name_format);
        auto r = run_cmds("toolchain_install -v " + version);
        EXPECT_NE(r.out.find(box("Install Toolchain")), std::string::npos) << name << r.out;
        EXPECT_EQ(read_file(toolchains() / ("v" + version) / "a"), "x") << name;
        EXPECT_EQ(server.hits("/base/win/" + name), 1) << name;
    }
}

TEST_F(Installation, ABaseUrlWithoutASchemeIsAMalformedUrl) {
    write_settings(server.url("/base/").substr(7), "win/", "tc_{version}.zip");
    auto r = run_cmds("exit");
    EXPECT_EQ(r.out, box("Sync Server Information") + "Sync server information failed.\n" +
                         kWelcome + kExiting);
    std::string log;
    for (const auto& e : fs::directory_iterator(work / "logs")) log = read_file(e.path());
    // The screen shows only the general failure line; the reason goes to the log. The hit count
    // below confirms that no request was sent.
    EXPECT_NE(log.find(" - OOps: Something Else Invalid URL '"), std::string::npos) << log;
    EXPECT_EQ(server.hits("/base/win/info.yml"), 0);
}

TEST_F(RepairedInstall, AnInstallCutShortByAKillIsClearedAtTheNextStart) {
    if (windows_program()) GTEST_SKIP() << "a killed Wine wrapper leaves the program running";
    serve(".tar.xz", Format::tar_xz, archive_bytes(Format::tar_xz, many_members(20000, 8)));
    // The program unpacks into this folder inside the toolchain folder first. Its appearance tells
    // the test that unpacking has begun.
    const auto staged = toolchains() / ".velskyutil-staging" / "1.2.3";
    {
        ChildProgram child(program, work.path(), {{"COLUMNS", "80"}});
        child.write("toolchain_install -v 1.2.3\n");
        ASSERT_TRUE(child.wait_for_output(box("Install Toolchain")));
        while (!fs::exists(staged)) std::this_thread::yield();
        // SIGKILL cannot be caught, so the program has no chance to tidy up and the staging folder
        // stays. Clearing it is left to the next start, which expect_repaired verifies through the
        // names left in the folder.
        child.send_signal(SIGKILL);
        EXPECT_EQ(child.wait().signal, SIGKILL);
    }
    // The first, large archive was used up by the killed run, so this install gets the second
    // reply, the small good one.
    auto r = run_cmds("toolchain_list;toolchain_install -v 1.2.3;toolchain_list");
    auto at = r.out.find(kWelcome);
    ASSERT_NE(at, std::string::npos) << r.out;
    expect_repaired(r.out.substr(at + kWelcome.size()));
}

TEST_F(Installation, FailedDownloadShowsNoInstallBox) {
    server.on("/base/win/tc_3.0.0.zip", Reply::status_only(404));
    auto r = run_cmds("toolchain_install -v 3.0.0");
    EXPECT_NE(r.out.find(box("Download Toolchain") + "Download toolchain failed\n" + kExiting),
              std::string::npos)
        << r.out;
    EXPECT_EQ(r.out.find("Install Toolchain"), std::string::npos);
    // The failed request is made twice before the program gives up.
    EXPECT_EQ(server.hits("/base/win/tc_3.0.0.zip"), 2);
}

TEST_F(Installation, ParserTextsGoStraightToTheStreams) {
    struct Case {
        std::string line, err;
    };
    // The texts are compared to the letter. A bare 1.2.3 is reported as the missing -v and not as
    // an unknown argument. In "-f my cmds.txt" the blank splits the name: -f takes "my", and
    // cmds.txt is left over.
    const Case cases[] = {
        {"toolchain_install",
         "usage: toolchain_install [-h] -v VERSION\ntoolchain_install: error: the following "
         "arguments are required: -v/--version\n"},
        {"toolchain_install 1.2.3",
         "usage: toolchain_install [-h] -v VERSION\ntoolchain_install: error: the following "
         "arguments are required: -v/--version\n"},
        {"toolchain_install -v",
         "usage: toolchain_install [-h] -v VERSION\ntoolchain_install: error: argument "
         "-v/--version: expected one argument\n"},
        {"toolchain_install -v 1.2.3 now",
         "usage: toolchain_install [-h] -v VERSION\ntoolchain_install: error: unrecognized "
         "arguments: now\n"},
        {"toolchain_launch -v 1.0.0 -f my cmds.txt",
         "usage: toolchain_launch [-h] -v VERSION [-f CMD_FILE] [-n]\ntoolchain_launch: error: "
         "unrecognized arguments: cmds.txt\n"},
        {"toolchain_list all",
         "usage: toolchain_list [-h]\ntoolchain_list: error: unrecognized arguments: all\n"},
        {"show_version now",
         "usage: show_version [-h]\nshow_version: error: unrecognized arguments: now\n"},
    };
    for (const auto& c : cases) {
        auto r = run_cmds(c.line);
        EXPECT_EQ(r.err, c.err) << c.line;
        // Nothing but the exiting line may follow the welcome, so the usage text went to standard
        // error alone.
        EXPECT_EQ(r.out.substr(r.out.find(kWelcome) + kWelcome.size()), kExiting) << c.line;
    }
    auto help = run_cmds("toolchain_install -h;toolchain_list");
    EXPECT_NE(help.out.find("usage: toolchain_install [-h] -v VERSION\n\n"
                            "Install a specific version of the toolchain.\n\n"
                            "options:\n"
                            "  -h, --help            show this help message and exit\n"
                            "  -v VERSION, --version VERSION\n"
                            "                        Version of the toolchain to install\n"),
              std::string::npos)
        << help.out;
    EXPECT_NE(help.out.find(box("Toolchain Version List")), std::string::npos)
        << "the program goes on after help";
    // Usage texts are written straight to the streams and do not pass through the logger, so no
    // log file may contain them.
    std::string logs;
    for (const auto& e : fs::directory_iterator(work / "logs")) logs += read_file(e.path());
    EXPECT_EQ(logs.find("usage:"), std::string::npos);
}

TEST_F(Installation, LaunchedShellFindsTheVersionsToolsByTheirNames) {
    if (windows_program()) GTEST_SKIP() << "the shell of the POSIX stand-in";
    // Replaces the configuration from SetUp: PATH now uses forward slashes and a real folder, with
    // {toolchain_ver} to be filled in, so that a POSIX shell can find the installed tool.
    write_file(program_dir / "conf" / "env_conf.yml",
               "DOWNLOAD_PATH: '" + download().string() + "'\nTOOLCHAIN_PATH: '" +
                   toolchains().string() + "'\nENV_PATH_LIST:\n  - PLATFORM: 'Windows'\n" +
                   "    GIT_EXEC_PATH: 'git'\n    GIT_TEMPLATE_DIR: 'templates'\n" +
                   "    PATH: '" + toolchains().string() + "/{toolchain_ver}/bin'\n" +
                   "    PYTHONHOME: 'py'\n    PYTHONPATH: 'pylib'\n" +
                   "    ZEPHYR_SDK_INSTALL_DIR: 'sdk'\n");
    // A shell script stands in for a tool. The mode 0755 has to survive the install or the shell
    // could not run it, and its output shows which version the environment names.
    make_archive(data / "tc_1.0.0.zip", Format::zip,
                 {folder("1.0.0/"), folder("1.0.0/bin/"),
                  file("1.0.0/bin/velsky-hello", "#!/bin/sh\necho hello from \"$VELSKY_VER\"\n",
                       0755)});
    server.on("/base/win/tc_1.0.0.zip", Reply::from_file(data / "tc_1.0.0.zip"));
    // The shell gets these lines as its commands. The results go into files, so they can be
    // checked apart from whatever the shell prints, and exit ends the shell so the program can go
    // on.
    write_file(work / "cmds.txt", "velsky-hello > hello.txt\necho text > echo.txt\nexit\n");
    auto r = run_cmds("toolchain_install -v 1.0.0;toolchain_launch -v 1.0.0 -n -f cmds.txt");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(read_file(work / "hello.txt"), "hello from 1.0.0\n") << r.out << r.err;
    EXPECT_EQ(read_file(work / "echo.txt"), "text\n");
}

TEST_F(Installation, LaunchOfAVersionNotInstalled) {
    auto r = run_cmds("toolchain_launch -v 5.5.5");
    EXPECT_NE(r.out.find(kWelcome + "The corresponding toolchain is not yet installed.\n"),
              std::string::npos)
        << r.out;
}

TEST_F(Installation, HostileInformationFilesNeverStopTheProgram) {
    // Appended to every hostile part, so the list and the note appear only if reading got past
    // that part. Here both versions are keys of one list item, while serve_info writes one item
    // per version; both forms must be listed.
    const std::string usable =
        "tool_ver:\n  - Windows: '1.0.0.0.1'\ntoolchain_ver:\n  - '1.0.0': ''\n    '1.1.0': ''\n";
    std::string many_keys = "ignored:\n";
    for (int i = 0; i < 80'000; ++i) many_keys += "  " + std::to_string(i) + ": x\n";
    // YAML 1.1 reads digits joined by colons as a base 60 number. This one equals 2 * 60^30 - 1,
    // far beyond 64 bits.
    std::string base60 = "1";
    for (int i = 0; i < 30; ++i) base60 += ":59";
    // Values at the edge of what number types hold: 0x8000000000000000 is one above the largest
    // signed 64-bit number, and 1.0e+400 is too large for a double. The long runs of digits and
    // blanks look like a number or a time up to their end, which is costly for a pattern that
    // backtracks or recurses.
    const std::string cases[] = {
        "build: 123456789012345678901\n",
        "build: 0x8000000000000000\n",
        "build: " + base60 + "\n",
        "big: 1.0e+400\nsmall: 1.0e-400\n",
        "k: " + std::string(27'000, '7') + "abc\n",
        "k: " + std::string(2'000'000, '7') + "\n",
        "k: 2001-12-14 21:59:43" + std::string(1'000'000, ' ') + "Z\n",
        many_keys,
    };
    const std::string listed = box("Toolchain Version List") + "1.0.0\n1.1.0\n";
    for (const auto& hostile : cases) {
        server.on("/base/win/info.yml", Reply::ok(hostile + usable));
        auto r = run_cmds("toolchain_list");
        EXPECT_EQ(r.status, 0) << hostile.substr(0, 60);
        EXPECT_EQ(r.out, box("Sync Server Information") +
                             "\n\U0001F514 Note: Detected a new version of the Tool. Please "
                             "upgrade the tool manually\n\n" +
                             kWelcome + listed + kExiting)
            << hostile.substr(0, 60);
    }
}

TEST_F(Installation, WhatAnInformationFileCostsIsBounded) {
    // A non-text tool version made of aliases is logged in a few hundred characters.
    std::string nest = "l0: &l0 [x, y]\n";
    // Each level names the one before it twice, so the size doubles: l0 has 2 leaves, l1 has 4 and
    // l40 has 2^41. Writing the value out in full is impossible, so the logged text must stop
    // early.
    for (int i = 1; i <= 40; ++i)
        nest += "l" + std::to_string(i) + ": &l" + std::to_string(i) + " [*l" +
                std::to_string(i - 1) + ", *l" + std::to_string(i - 1) + "]\n";
    server.on("/base/win/info.yml",
              Reply::ok(nest + "tool_ver:\n  - Windows: *l40\ntoolchain_ver:\n  - '1.0.0': ''\n"));
    auto r = run_cmds("toolchain_list");
    EXPECT_EQ(r.status, 0);
    // A tool version that is not a text brings no note, but the rest of the file is still used and
    // 1.0.0 is listed.
    EXPECT_EQ(r.out, box("Sync Server Information") + kWelcome + box("Toolchain Version List") +
                         "1.0.0\n" + kExiting);
    std::string log;
    for (const auto& e : fs::directory_iterator(work / "logs")) log = read_file(e.path());
    auto at = log.find("is not a text: [[[[");
    ASSERT_NE(at, std::string::npos) << log;
    EXPECT_LT(log.find('\n', at) - at, 400u);
    EXPECT_LT(log.size(), 10'000u);

    // Merge keys that would copy millions of entries make the file unreadable, as a broken one.
    std::string chain = "m0: &m0 {k0: 0}\n";
    // Each mapping merges the one before it and adds a key, so m3 copies 3 entries and m3999
    // copies 3,999. Together that is 7,998,000 copies from a file of only 4,000 short lines.
    for (int i = 1; i < 4000; ++i)
        chain += "m" + std::to_string(i) + ": &m" + std::to_string(i) + " {<<: *m" +
                 std::to_string(i - 1) + ", k" + std::to_string(i) + ": 0}\n";
    server.on("/base/win/info.yml",
              Reply::ok(chain + "tool_ver:\n  - Windows: '1.0.0.0.1'\ntoolchain_ver:\n  - '1.0.0': ''\n"));
    r = run_cmds("toolchain_list");
    EXPECT_EQ(r.status, 0);
    // The file is dropped as a whole: there is no note although 1.0.0.0.1 is newer, and no version
    // is known.
    EXPECT_EQ(r.out, box("Sync Server Information") + kWelcome + "There's no available toolchain.\n" +
                         kExiting);
}

TEST_F(Installation, ListShowsOnlyOfferedVersionsOutsideDebugMode) {
    // The folder exists but the server offers nothing, so the box is printed with no version under
    // it. An information file that cannot be read gives "There's no available toolchain." instead.
    fs::create_directories(toolchains() / "0.9.0");
    serve_info("1.0.0.0.0", {});
    auto r = run_cmds("toolchain_list");
    EXPECT_NE(r.out.find(kWelcome + box("Toolchain Version List") + kExiting), std::string::npos)
        << r.out;
}

TEST_F(Installation, DriverCommandsIgnoreTheirArguments) {
    // Unlike the toolchain commands, these accept -h and unknown options without help or a usage
    // error and go straight to their work, which fails here.
    auto r = run_cmds("install_pxd -h;uninstall_pxd --anything");
    EXPECT_EQ(r.err, "");
    EXPECT_NE(r.out.find(box("Install PXD driver") + "Install PXD driver failed.\n" +
                         box("UnInstall PXD driver") + "UnInstall PXD driver failed\n"),
              std::string::npos)
        << r.out;
}

TEST_F(Installation, IncompleteConfigurationStopsTheStartUpNamingWhatTheFileLacks) {
    const std::pair<std::optional<std::string>, std::string> cases[] = {
        {"DOWNLOAD_PATH: 'x'\n", " does not give TOOLCHAIN_PATH, ENV_PATH_LIST\n"},
        {std::nullopt, " does not give DOWNLOAD_PATH, TOOLCHAIN_PATH, ENV_PATH_LIST\n"},
        {"DOWNLOAD_PATH: 'x'\nTOOLCHAIN_PATH: 'y'\nENV_PATH_LIST:\n  - PLATFORM: 'Linux'\n",
         " does not give an ENV_PATH_LIST entry whose PLATFORM is 'Windows'\n"},
    };
    for (const auto& [conf, lacks] : cases) {
        // Removes the file of the previous case, so the case without a value really runs with no
        // file at all. That counts as lacking all three settings.
        fs::remove(program_dir / "conf" / "env_conf.yml");
        if (conf) write_file(program_dir / "conf" / "env_conf.yml", *conf);
        auto r = run_cmds("exit");
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out.find(kWelcome), std::string::npos);
        EXPECT_NE(r.out.find("Error: the environment configuration"), std::string::npos) << r.out;
        EXPECT_NE(r.out.find(lacks), std::string::npos) << r.out;
        // These settings are not among those the file has to give, so naming them would send the
        // user looking for the wrong thing.
        for (const char* fixed : {"OS_TYPE", "SERVER_SETTING_PATH", "DEBUG", "DRIVER_PATH", "INFO_FILE"})
            EXPECT_EQ(r.out.find(fixed), std::string::npos) << r.out;
    }
}

TEST_F(Installation, ShowLogShowsTheDebugDecisionThenDetailRowsAfterTheFirstBox) {
    // An unknown command is used because its error message gives a row to examine, next to the
    // exiting line.
    auto r = run({"-s", "--default_cmd", "oops"});
    EXPECT_EQ(r.status, 0);
    size_t info = r.out.find("\u2755\u2755 Disable Debug Mode \u2755\u2755");
    size_t sync = r.out.find(box("Sync Server Information"));
    ASSERT_NE(info, std::string::npos) << r.out;
    ASSERT_NE(sync, std::string::npos) << r.out;
    EXPECT_LT(info, sync);
    // Every log row after the first box carries the time, the level and the location.
    std::regex detail(
        R"(^(\[\d\d/\d\d/\d\d \d\d:\d\d:\d\d\]| {19}) DEBUG    .*VelLogger\.cpp:\d+$)");
    std::istringstream rows(r.out.substr(sync + box("Sync Server Information").size()));
    int detailed = 0;
    for (std::string row; std::getline(rows, row);) {
        if (row.find("Error: 'oops'") != std::string::npos ||
            row.find("Exiting Velmora") != std::string::npos) {
            // The time column is 19 characters wide, as in "[01/02/03 04:05:06]", and may instead
            // be 19 blanks. The row has to end with the source file and a line number.
            EXPECT_TRUE(std::regex_match(row, detail)) << row;
            ++detailed;
        }
    }
    // Without this count the test would pass if neither row had been found.
    EXPECT_EQ(detailed, 2) << r.out;
}

// Where the system makes no symbolic links (Windows without the right, Wine), their places hold
// copies of their targets; elsewhere they are links. Either way the files read the same.
TEST_F(Installation, LinksInTheArchiveLeadToTheirTargetsAfterTheInstall) {
    struct Case {
        std::string version, name;
        Format format;
    };
    const Case cases[] = {{"1.0.0", "tc_{version}.tar.xz", Format::tar_xz},
                          {"1.1.0", "tc_{version}.7z", Format::seven_zip}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto archive = "tc_" + c.version + (c.format == Format::tar_xz ? ".tar.xz" : ".7z");
        const auto& v = c.version;
        // Each link comes before its target is complete: libcc1.so before libcc1.so.0, and lib64
        // before lib/extra.txt. Where links are replaced by copies, they can be made only after
        // all members are unpacked, or extra.txt would be missing from lib64.
        make_archive(data / archive, c.format,
                     {folder(v), folder(v + "/lib"), symlink_to(v + "/lib/libcc1.so", "libcc1.so.0"),
                      file(v + "/lib/libcc1.so.0", "library"), symlink_to(v + "/lib64", "lib"),
                      file(v + "/lib/extra.txt", "extra")});
        server.on("/base/win/" + archive, Reply::from_file(data / archive));
        write_settings(server.url("/base/"), "win/", c.name);
        auto r = run_cmds("toolchain_install -v " + v + ";toolchain_list");
        EXPECT_EQ(r.status, 0);
        EXPECT_NE(r.out.find(v + " [Installed]\n"), std::string::npos) << r.out;
        EXPECT_EQ(read_file(toolchains() / v / "lib/libcc1.so"), "library");
        EXPECT_EQ(read_file(toolchains() / v / "lib64/libcc1.so.0"), "library");
        // Passes through both links, the folder and the file inside it.
        EXPECT_EQ(read_file(toolchains() / v / "lib64/libcc1.so"), "library");
        EXPECT_EQ(read_file(toolchains() / v / "lib64/extra.txt"), "extra");
    }
}

TEST_F(Installation, AStartUpFailureIsShownOnce) {
    // One file is valid but incomplete, the other is not valid YAML, so the failure comes from two
    // different stages of reading the configuration.
    const std::string configurations[] = {"DOWNLOAD_PATH: 'x'\n", "DOWNLOAD_PATH: [unclosed\n"};
    for (const auto& conf : configurations) {
        write_file(program_dir / "conf" / "env_conf.yml", conf);
        auto r = run_cmds("exit");
        EXPECT_EQ(r.status, 1) << conf;
        EXPECT_EQ(r.err, "") << conf;
        auto at = r.out.find("Error: ");
        ASSERT_NE(at, std::string::npos) << r.out;
        EXPECT_EQ(r.out.find("Error: ", at + 1), std::string::npos) << r.out;
        // "Error: " must be followed by some text, not just by the end of the line.
        EXPECT_GT(r.out.size(), at + std::string("Error: \n").size()) << r.out;
    }
}

// ---- the user's interrupt on a terminal (the Linux program) ----

namespace {

class OnATerminal : public Installation {
protected:
    const std::string kPrompt = "(velskyutil) manager> ";
    std::string body;

    void SetUp() override {
        // Comes before the base SetUp, so a skipped test prepares nothing. A skip in SetUp also
        // keeps the test body from running.
        if (windows_program()) GTEST_SKIP() << "drives the Linux program on a pseudo-terminal";
        Installation::SetUp();
        // The letters follow a fixed pattern, so the part that arrived can be compared with the
        // start of body. The sizes give the display "4.0/20.0 kB", with 1,000 bytes to the kB.
        for (int i = 0; i < 20'000; ++i) body += static_cast<char>('a' + i * 7 % 26);
        // The first 4,000 bytes arrive, then the server goes quiet.
        server.on("/base/win/tc_1.0.0.zip", Reply::stall(body, 4000));
    }

    // Returns the running program, so a test can wait for output and type in between. Progress
    // lines are not filtered here, since the drawing of the bar is what these tests look at.
    std::unique_ptr<PtyProgram> start(const std::vector<std::string>& args) {
        auto cmd = program;
        cmd.insert(cmd.end(), args.begin(), args.end());
        return std::make_unique<PtyProgram>(cmd, work.path(),
                                            std::map<std::string, std::string>{{"COLUMNS", "80"}});
    }

    // The display's last line before `marker`, and what the screen shows from `marker` on.
    static std::pair<std::string, std::string> around(const std::string& raw,
                                                      const std::string& marker) {
        // Works on the text as the screen ends up showing it, so a bar that was redrawn many times
        // counts once, in its last state.
        auto screen = screen_text(raw);
        auto at = screen.find(marker);
        if (at == std::string::npos) return {"", ""};
        auto before = screen.substr(0, at);
        while (!before.empty() && before.back() == '\n') before.pop_back();
        // When before holds a single line, rfind finds nothing and adding 1 to npos wraps to 0,
        // which takes the whole text.
        return {before.substr(before.rfind('\n') + 1), screen.substr(at)};
    }
};

}  // namespace

TEST_F(OnATerminal, CtrlCDuringADownloadLeavesTheBarFinalAndKeepsWhatArrived) {
    auto p = start({});
    ASSERT_TRUE(p->wait_for_output(kPrompt));
    p->type("toolchain_install -v 1.0.0\n");
    // The bar shows that the 4,000 bytes were received. Interrupting earlier would make the size
    // of the kept file a matter of chance.
    ASSERT_TRUE(p->wait_for_output("4.0/20.0 kB"));
    // The terminal turns this character, Ctrl-C, into an interrupt for the program in the
    // foreground, as it does for a user.
    p->type("\x03");
    // Waits for the second prompt; the first one was printed before the command and would satisfy
    // a plain wait at once.
    ASSERT_TRUE(p->wait_for_output(kPrompt, 2));
    p->type("exit\n");
    EXPECT_EQ(p->wait(), 0);
    auto raw = p->out();
    auto marker = raw.find("to quit...");  // the words around 'exit' carry its highlighting
    ASSERT_NE(marker, std::string::npos) << raw;
    // Nothing of the stopped download is drawn after the line.
    EXPECT_EQ(raw.find("\r\x1b[2K", marker), std::string::npos) << raw.substr(marker);
    auto [bar, rest] = around(raw, "\nType 'exit' to quit...");
    EXPECT_TRUE(bar.starts_with("Downloading ") && bar.ends_with(" 4.0/20.0 kB")) << bar;
    EXPECT_EQ(rest, "\nType 'exit' to quit...\n" + kPrompt + kExiting);
    EXPECT_EQ(read_file(download() / "tc_1.0.0.zip"), body.substr(0, 4000));
    // Until here the server holds the reply open, so only the interrupt can have ended the
    // download.
    server.release();
}

TEST_F(OnATerminal, CtrlCDuringADefaultCommandDownloadEndsWithTheExitingLine) {
    // With --default_cmd the interrupt ends the whole program: show_version does not run, there is
    // no hint about exit, and the exiting line follows the bar directly.
    auto p = start({"--default_cmd", "toolchain_install -v 1.0.0; show_version"});
    ASSERT_TRUE(p->wait_for_output("4.0/20.0 kB"));
    p->type("\x03");
    EXPECT_EQ(p->wait(), 0);
    auto raw = p->out();
    ASSERT_TRUE(raw.ends_with(kExiting)) << raw;
    auto [bar, rest] = around(raw, kExiting);
    EXPECT_TRUE(bar.starts_with("Downloading ") && bar.ends_with(" 4.0/20.0 kB")) << bar;
    EXPECT_EQ(rest, kExiting);
    EXPECT_EQ(read_file(download() / "tc_1.0.0.zip"), body.substr(0, 4000));
    server.release();
}

TEST_F(OnATerminal, CtrlCDuringTheStartUpCheckFailsTheCheckAndStartUpGoesOn) {
    // The request is taken but no response head is sent, so the program is still waiting when the
    // interrupt comes.
    server.on("/base/win/info.yml", Reply::no_head());
    auto p = start({});
    // Waits until the request has reached the server, so the interrupt falls into the check and
    // not into the time before it.
    ASSERT_TRUE(server.wait_for_hits("/base/win/info.yml", 1));
    p->type("\x03");
    ASSERT_TRUE(p->wait_for_output(kPrompt));
    p->type("exit\n");
    EXPECT_EQ(p->wait(), 0);
    auto screen = screen_text(p->out());
    // The interrupt counts as a failed check: the usual failure line appears, without the hint
    // about exit, and the program carries on to its prompt.
    EXPECT_EQ(screen, box("Sync Server Information") + "Sync server information failed.\n" +
                          kWelcome + kPrompt + kExiting);
    server.release();
}
