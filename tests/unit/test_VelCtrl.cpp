#include "lib/VelCtrl.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>

#include "lib/VelEnv.hpp"
#include "lib/VelFileDL.hpp"
#include "platform/Paths.hpp"
#include "support/ArchiveMaker.hpp"
#include "support/CtrlHarness.hpp"
#include "support/HttpServer.hpp"
#include "support/TempDir.hpp"

namespace fs = std::filesystem;
using testing::ElementsAre;
using testing::IsEmpty;
using testsupport::HttpServer;
using testsupport::logged;
using testsupport::read_file;
using testsupport::Reply;
using testsupport::write_file;

namespace {

std::string settings_xml(const std::string& base_url, const std::string& os_elements) {
    return "<Setting>\n  <BaseUrl>" + base_url + "</BaseUrl>\n  <Toolchain>\n" + os_elements +
           "  </Toolchain>\n</Setting>\n";
}

std::string os_element(const std::string& name, const std::string& url_path,
                       const std::string& zip_name_format) {
    return "    <OS name=\"" + name + "\">\n      <UrlPath>" + url_path +
           "</UrlPath>\n      <InstallPath>C:\\velsky</InstallPath>\n      <ZipNameFormat>" +
           zip_name_format + "</ZipNameFormat>\n    </OS>\n";
}

class VelCtrlTest : public testing::Test {
protected:
    testsupport::CtrlHarness h;
    HttpServer server;

    // Settings for this test's server: downloads come from /tc/.
    void write_settings(const std::string& zip_name_format = "velsky-{version}.zip") {
        write_file(h.settings(),
                   settings_xml(server.url("/"), os_element("Windows", "tc/", zip_name_format)));
    }

    std::string in_download(const std::string& name) const {
        return (h.download() / name).string();
    }
};

// ---- construction and server settings ----

TEST_F(VelCtrlTest, FieldsComeFromTheEnvironmentAndTheHandle) {
    auto ctrl = h.make_ctrl();
    EXPECT_EQ(&ctrl->handle, &h.handle);
    EXPECT_EQ(ctrl->os_type, "Windows");
    EXPECT_EQ(ctrl->download_path, h.download().string());
    EXPECT_EQ(ctrl->toolchain_path, h.toolchain().string());
    EXPECT_EQ(ctrl->server_path, h.settings().string());
    EXPECT_EQ(ctrl->git_exe_path, "C:\\velsky\\tc\\{toolchain_ver}\\git");
    EXPECT_EQ(ctrl->git_template_dir, "C:\\velsky\\tc\\{toolchain_ver}\\git\\templates");
    EXPECT_EQ(ctrl->path, "C:\\velsky\\tc\\{toolchain_ver}\\bin");
    EXPECT_EQ(ctrl->python_home, "C:\\velsky\\tc\\{toolchain_ver}\\python");
    EXPECT_EQ(ctrl->python_path, "C:\\velsky\\tc\\{toolchain_ver}\\python\\Lib");
    EXPECT_EQ(ctrl->zephyr_sdk_path, "C:\\velsky\\tc\\{toolchain_ver}\\sdk");
    EXPECT_EQ(ctrl->driver_path, h.program());
    EXPECT_FALSE(ctrl->debug_mode);
    EXPECT_EQ(ctrl->info_file, "info.yml");
    EXPECT_EQ(ctrl->info_file_path, (h.download() / "info.yml").string());
    EXPECT_EQ(&ctrl->vel_log, h.handle.vel_log.get());
    EXPECT_EQ(&ctrl->vel_dl, h.handle.vel_download.get());
    EXPECT_EQ(&ctrl->vel_console, h.handle.vel_console.get());
}

TEST_F(VelCtrlTest, AnIncompleteEnvironmentIsRefused) {
    VelEnv env;
    env.set("OS_TYPE", std::string("Windows"));
    EXPECT_THROW(VelCtrl(h.handle, env), VelConfigError);
}

TEST_F(VelCtrlTest, ServerSettingsOfOneSystem) {
    write_file(h.settings(),
               settings_xml("http://host/base/",
                            os_element("Linux", "lin/", "l") + "    <OS>\n    </OS>\n" +
                                os_element("Windows", "win/", "w-{version}.7z")));
    const VelCtrl::ServerSetting s = h.make_ctrl()->dict_server;
    ASSERT_TRUE(s.toolchain_list);
    EXPECT_THAT(*s.toolchain_list, ElementsAre("Linux", std::nullopt, "Windows"));
    EXPECT_EQ(s.base_url, "http://host/base/");
    EXPECT_EQ(s.url_path, "win/");
    EXPECT_EQ(s.ins_path, "C:\\velsky");
    EXPECT_EQ(s.name_format, "w-{version}.7z");
    EXPECT_THAT(h.messages(), IsEmpty());
}

TEST_F(VelCtrlTest, EachSystemValueComesFromTheFirstElementThatSuppliesIt) {
    write_file(h.settings(),
               "<S><BaseUrl>\n  http://a/\n</BaseUrl><Toolchain>"
               "<OS name=\"Windows\"><UrlPath>first/</UrlPath></OS>"
               "<OS name=\"Windows\"><Deep><ZipNameFormat> z-{version}.zip"
               "</ZipNameFormat></Deep><UrlPath>second/</UrlPath></OS>"
               "</Toolchain></S>");
    const VelCtrl::ServerSetting s = h.make_ctrl()->dict_server;
    EXPECT_EQ(s.base_url, "\n  http://a/\n");
    EXPECT_EQ(s.url_path, "first/");
    EXPECT_EQ(s.ins_path, "");
    EXPECT_EQ(s.name_format, " z-{version}.zip");
}

TEST_F(VelCtrlTest, TheThreeStatesOfTheServerSettings) {
    auto none = h.make_ctrl();
    EXPECT_TRUE(none->dict_server.empty());

    write_file(h.settings(), "<Setting><BaseUrl>http://a/</BaseUrl><Toolchain/></Setting>");
    const VelCtrl::ServerSetting only_list = h.make_ctrl()->dict_server;
    ASSERT_TRUE(only_list.toolchain_list);
    EXPECT_THAT(*only_list.toolchain_list, IsEmpty());
    EXPECT_FALSE(only_list.base_url || only_list.url_path || only_list.ins_path ||
                 only_list.name_format);

    write_file(h.settings(), settings_xml("http://a/", os_element("Linux", "lin/", "l")));
    const VelCtrl::ServerSetting other_system = h.make_ctrl()->dict_server;
    EXPECT_EQ(other_system.base_url, "http://a/");
    EXPECT_EQ(other_system.url_path, "");
    EXPECT_EQ(other_system.ins_path, "");
    EXPECT_EQ(other_system.name_format, "");
}

TEST_F(VelCtrlTest, SettingsAreReadOnceAtConstruction) {
    write_settings();
    auto ctrl = h.make_ctrl();
    write_file(h.settings(), settings_xml("http://elsewhere/", os_element("Windows", "x/", "y")));
    EXPECT_EQ(ctrl->dict_server.base_url, server.url("/"));
    server.on("/tc/info.yml", Reply::ok("tool_ver: []\n"));
    EXPECT_TRUE(ctrl->download_info_file());
}

TEST_F(VelCtrlTest, UnreadableSettingsGiveNoDownloadLocationAndSayWhy) {
    write_file(h.settings(), "<Setting><BaseUrl>http://a/</Setting>");
    auto ctrl = h.make_ctrl();
    EXPECT_TRUE(ctrl->dict_server.empty());
    ASSERT_EQ(h.messages().size(), 1u);
    EXPECT_THAT(h.messages()[0], testing::StartsWith("Cannot read the server settings " +
                                                     h.settings().string() + ": "));
    EXPECT_FALSE(ctrl->download_info_file());
}

// ---- downloads ----

TEST_F(VelCtrlTest, WithoutSettingsNothingIsFetchedNorTouched) {
    write_file(h.download() / "info.yml", "earlier");
    write_file(h.download() / "velsky-1.0.0.zip", "earlier");
    auto ctrl = h.make_ctrl();
    EXPECT_FALSE(ctrl->download_info_file());
    EXPECT_FALSE(ctrl->download_toolchain("1.0.0"));
    EXPECT_FALSE(ctrl->install_toolchain("1.0.0"));
    EXPECT_THAT(h.messages(), IsEmpty());
    EXPECT_EQ(read_file(h.download() / "info.yml"), "earlier");
    EXPECT_EQ(read_file(h.download() / "velsky-1.0.0.zip"), "earlier");
    EXPECT_TRUE(fs::is_empty(h.toolchain()));
}

TEST_F(VelCtrlTest, InfoFileIsFetchedFromBaseUrlPlusUrlPath) {
    write_settings();
    server.on("/tc/info.yml", Reply::ok("tool_ver:\n- Windows: 1.0.0.0.1\n"));
    write_file(h.download() / "info.yml", "an earlier and longer copy of the file");
    EXPECT_TRUE(h.make_ctrl()->download_info_file());
    EXPECT_EQ(read_file(h.download() / "info.yml"), "tool_ver:\n- Windows: 1.0.0.0.1\n");
}

TEST_F(VelCtrlTest, UrlPartsRunTogetherWithoutASeparator) {
    write_file(h.settings(), settings_xml(server.url("/base"), os_element("Windows", "path/", "")));
    server.on("/basepath/info.yml", Reply::ok("x: 1\n"));
    EXPECT_TRUE(h.make_ctrl()->download_info_file());
    EXPECT_EQ(server.hits("/basepath/info.yml"), 1);
}

TEST_F(VelCtrlTest, WithoutSettingsForTheSystemTheFileNameFollowsTheBaseUrl) {
    write_file(h.settings(), settings_xml(server.url("/"), os_element("Linux", "lin/", "l")));
    server.on("/info.yml", Reply::ok("x: 1\n"));
    EXPECT_TRUE(h.make_ctrl()->download_info_file());
}

TEST_F(VelCtrlTest, AFailedDownloadIsReportedAndTheEarlierCopyIsGone) {
    write_settings();
    server.on("/tc/velsky-1.2.3.zip", Reply::status_only(404));
    write_file(h.download() / "velsky-1.2.3.zip", "earlier");
    EXPECT_FALSE(h.make_ctrl()->download_toolchain("1.2.3"));
    EXPECT_FALSE(fs::exists(h.download() / "velsky-1.2.3.zip"));
    EXPECT_EQ(h.messages().back(),
              logged("Download from " + server.url("/tc/velsky-1.2.3.zip") + " Failed"));
}

TEST_F(VelCtrlTest, APasswordInTheBaseUrlStaysOutOfTheLog) {
    const std::string port = std::to_string(server.port());
    write_file(h.settings(), settings_xml("http://user:secret@127.0.0.1:" + port + "/",
                                          os_element("Windows", "tc/", "")));
    server.on("/tc/info.yml", Reply::status_only(404));
    EXPECT_FALSE(h.make_ctrl()->download_info_file());
    EXPECT_EQ(h.messages().back(),
              logged("Download from http://user:***@127.0.0.1:" + port + "/tc/info.yml Failed"));
}

TEST_F(VelCtrlTest, NoDownloadLocationWhenTheSettingsGiveNoBaseUrl) {
    for (const std::string& xml :
         {std::string("<Setting><Toolchain/></Setting>"),
          "<Setting><Toolchain>" + os_element("Windows", "tc/", "{version}.zip") +
              "</Toolchain></Setting>",
          settings_xml("", os_element("Windows", "tc/", "{version}.zip"))}) {
        write_file(h.settings(), xml);
        auto ctrl = h.make_ctrl();
        EXPECT_FALSE(ctrl->download_info_file()) << xml;
        EXPECT_FALSE(ctrl->download_toolchain("1.2.3")) << xml;
        EXPECT_EQ(h.messages().back(),
                  "No download location in the server settings " + h.settings().string());
    }
    EXPECT_EQ(server.hits("/tc/info.yml"), 0);
}

TEST_F(VelCtrlTest, ArchiveNameTakesTheVersionAtEveryField) {
    write_settings("v{version}-{version}{{x}}.zip");
    server.on("/tc/v1.2.3-1.2.3{x}.zip", Reply::ok("archive bytes"));
    auto ctrl = h.make_ctrl();
    EXPECT_TRUE(ctrl->download_toolchain("1.2.3"));
    EXPECT_EQ(read_file(h.download() / "v1.2.3-1.2.3{x}.zip"), "archive bytes");
    // A blank and braces are percent-encoded in the request; the file keeps its name.
    server.on("/tc/v1 2-1 2{x}.zip", Reply::ok("blank"));
    EXPECT_TRUE(ctrl->download_toolchain("1 2"));
    EXPECT_EQ(read_file(h.download() / "v1 2-1 2{x}.zip"), "blank");
    EXPECT_EQ(server.hits("/tc/v1 2-1 2{x}.zip"), 1);
}

TEST_F(VelCtrlTest, ArchiveNamesWithDotsInsideStayInTheDownloadFolder) {
    const std::pair<std::string, std::string> cases[] = {
        {"tc_{version}.zip", "."},
        {"tc_{version}.zip", "1..2"},
        {"tc_..{version}.zip", "1.0"},
        {"{version}", "..a"},
        {"{version}.zip", "..."},
    };
    for (const auto& [name_format, version] : cases) {
        write_settings(name_format);
        auto ctrl = h.make_ctrl();
        std::string name = name_format.substr(0, name_format.find('{')) + version +
                           name_format.substr(name_format.find('}') + 1);
        server.on("/tc/" + name, Reply::ok("archive " + name));
        EXPECT_TRUE(ctrl->download_toolchain(version)) << name_format << " " << version;
        EXPECT_EQ(read_file(h.download() / name), "archive " + name);
    }
}

TEST_F(VelCtrlTest, ArchiveNamesThatLeaveTheDownloadFolderAreRefused) {
    struct Case {
        std::string name_format, version;
    };
    const std::vector<Case> cases = {
        {"{version}.zip", "../../x"},
        {"{version}.zip", "a/b"},
        {"{version}.zip", "a\\b"},
        {"{version}", ".."},
        {"{version}", "."},
        {"{version}", " . "},
        {"{version}", ""},
        {"{version}", "/tmp/x.zip"},
        {"../{version}.zip", "1.2.3"},
        {"", "1.2.3"},
        {"{version}", "C:x.zip"},
        {"{version}", "..."},
    };
    write_file(h.download() / "keep", "kept");
    for (const Case& c : cases) {
        write_settings(c.name_format);
        auto ctrl = h.make_ctrl();
        EXPECT_FALSE(ctrl->download_toolchain(c.version)) << c.name_format << " " << c.version;
        EXPECT_FALSE(ctrl->install_toolchain(c.version)) << c.name_format << " " << c.version;
        EXPECT_THAT(h.messages().back(), testing::StartsWith("Refused archive name \""));
        EXPECT_THAT(h.messages().back(),
                    testing::EndsWith("\": it must name a file inside " + h.download().string()));
    }
    EXPECT_EQ(read_file(h.download() / "keep"), "kept");
    EXPECT_TRUE(fs::is_directory(h.download()));
}

TEST_F(VelCtrlTest, ArchiveNameFormatsWithOtherFieldsAreRefused) {
    for (const char* name_format : {"{ver}.zip", "a{.zip", "a}.zip", "{version"}) {
        write_settings(name_format);
        EXPECT_FALSE(h.make_ctrl()->download_toolchain("1.2.3")) << name_format;
        EXPECT_EQ(h.messages().back(),
                  "Unsupported archive name format \"" + std::string(name_format) + "\"");
    }
}

TEST_F(VelCtrlTest, AFolderInPlaceOfTheTargetIsNotRemoved) {
    write_settings();
    fs::create_directories(h.download() / "info.yml" / "inner");
    server.on("/tc/info.yml", Reply::ok("x: 1\n"));
    EXPECT_FALSE(h.make_ctrl()->download_info_file());
    EXPECT_THAT(h.messages().back(),
                testing::StartsWith("Cannot remove " + in_download("info.yml") + ": "));
    EXPECT_TRUE(fs::is_directory(h.download() / "info.yml" / "inner"));
    EXPECT_EQ(server.hits("/tc/info.yml"), 0);
}

// ---- installation ----

TEST_F(VelCtrlTest, InstallWithoutADownloadedArchiveTouchesNothing) {
    write_settings();
    EXPECT_FALSE(h.make_ctrl()->install_toolchain("1.2.3"));
    EXPECT_EQ(h.messages().back(), in_download("velsky-1.2.3.zip") + " not exist.");
    EXPECT_TRUE(fs::is_empty(h.toolchain()));
}

TEST_F(VelCtrlTest, DownloadedArchiveIsUnpackedIntoTheToolchainFolder) {
    write_settings();
    const fs::path made = h.dir / "made.zip";
    testsupport::make_archive(
        made, testsupport::Format::zip,
        {testsupport::folder("1.2.3/"), testsupport::file("1.2.3/bin/west", "#!/bin/sh\n", 0755)});
    server.on("/tc/velsky-1.2.3.zip", Reply::from_file(made));
    auto ctrl = h.make_ctrl();
    ASSERT_TRUE(ctrl->download_toolchain("1.2.3"));
    EXPECT_TRUE(ctrl->install_toolchain("1.2.3"));
    EXPECT_EQ(read_file(h.toolchain() / "1.2.3" / "bin" / "west"), "#!/bin/sh\n");
    EXPECT_TRUE(ctrl->toolchain_exist("1.2.3"));
    EXPECT_TRUE(fs::exists(h.download() / "velsky-1.2.3.zip"));
}

TEST_F(VelCtrlTest, AnArchiveThatCannotBeUnpackedIsReported) {
    write_settings("velsky-{version}.tar.xz");
    write_file(h.download() / "velsky-1.2.3.tar.xz", "not an archive");
    EXPECT_FALSE(h.make_ctrl()->install_toolchain("1.2.3"));
    EXPECT_EQ(h.messages().back(), "Unzip " + in_download("velsky-1.2.3.tar.xz") + " Failed");
}

TEST_F(VelCtrlTest, AnInstallThatAKilledRunLeftHalfDoneIsClearedAtConstruction) {
    const fs::path staging = h.toolchain() / std::string(VelFileDL::STAGING_NAME);
    write_file(staging / "1.2.3" / "bin" / "west", "half");
    write_file(h.toolchain() / "0.9.0" / "bin" / "west", "another version");
    auto ctrl = h.make_ctrl();
    EXPECT_FALSE(fs::exists(staging));
    EXPECT_THAT(ctrl->get_cur_toolchain_version(), ElementsAre("0.9.0"));
    EXPECT_EQ(read_file(h.toolchain() / "0.9.0" / "bin" / "west"), "another version");
}

// ---- installed versions ----

TEST_F(VelCtrlTest, InstalledVersionsAreFoldersWithThreeWordGroups) {
    for (const char* name : {"1.2.3", "a.b.c", "1_0.2.3", "\u0661.\u03b2.\u00e7", "1.2", "1.2.3.4",
                             "1.2.3-rc1", "1..3", ".1.2.3"}) {
        fs::create_directory(h.toolchain() / platform::utf8_path(name));
    }
    write_file(h.toolchain() / "1.2.4", "a file");
    auto ctrl = h.make_ctrl();
    std::vector<std::string> installed = ctrl->get_cur_toolchain_version();
    std::sort(installed.begin(), installed.end());
    EXPECT_THAT(installed, ElementsAre("1.2.3", "1_0.2.3", "a.b.c", "\u0661.\u03b2.\u00e7"));
    EXPECT_TRUE(ctrl->toolchain_exist("1.2.3"));
    EXPECT_FALSE(ctrl->toolchain_exist("1.2.4"));
    EXPECT_FALSE(ctrl->toolchain_exist("1.2"));
}

TEST_F(VelCtrlTest, VersionNamesCompareExactly) {
    fs::create_directory(h.toolchain() / "A.B.C");
    auto ctrl = h.make_ctrl();
    EXPECT_FALSE(ctrl->toolchain_exist("a.b.c"));
    EXPECT_TRUE(ctrl->toolchain_exist("A.B.C"));
}

TEST_F(VelCtrlTest, InstalledVersionsAreListedAnewOnEveryCall) {
    auto ctrl = h.make_ctrl();
    EXPECT_THAT(ctrl->get_cur_toolchain_version(), IsEmpty());
    EXPECT_FALSE(ctrl->toolchain_exist("1.0.0"));
    fs::create_directory(h.toolchain() / "1.0.0");
    EXPECT_THAT(ctrl->get_cur_toolchain_version(), ElementsAre("1.0.0"));
    fs::remove(h.toolchain() / "1.0.0");
    fs::remove(h.toolchain());
    EXPECT_THAT(ctrl->get_cur_toolchain_version(), IsEmpty());
}

// ---- offered versions ----

TEST_F(VelCtrlTest, OfferedVersionsAreTheKeysInFileOrder) {
    write_file(h.download() / "info.yml",
               "tool_ver:\n- Windows: 1.0.0.0.0\ntoolchain_ver:\n"
               "- 1.1.0: b\n  1.0.0: a\n- 2.0.0: {url: x}\n");
    EXPECT_THAT(h.make_ctrl()->get_sup_toolchain_version(), ElementsAre("1.1.0", "1.0.0", "2.0.0"));
}

TEST_F(VelCtrlTest, OfferedVersionsOfAnUnusableInformationFileAreNone) {
    const std::string info = in_download("info.yml");
    struct Case {
        std::string content, message_start;
    };
    const std::vector<Case> cases = {
        {"toolchain_ver: [a, b\n", "Cannot read toolchain_ver from " + info + ": "},
        {"tool_ver: []\n", "Cannot read toolchain_ver from " + info + ": "},
        {"toolchain_ver: 1.0.0\n", "toolchain_ver in " + info + " is not a sequence of mappings"},
        {"toolchain_ver:\n- 1.0.0: a\n- 2.0.0\n",
         "toolchain_ver in " + info + " is not a sequence of mappings"},
    };
    auto ctrl = h.make_ctrl();
    for (const Case& c : cases) {
        write_file(info, c.content);
        EXPECT_THAT(ctrl->get_sup_toolchain_version(), IsEmpty()) << c.content;
        EXPECT_THAT(h.messages().back(), testing::StartsWith(c.message_start)) << c.content;
    }
}

TEST_F(VelCtrlTest, WithoutAnInformationFileNothingIsOfferedNorNewer) {
    auto ctrl = h.make_ctrl();
    EXPECT_THAT(ctrl->get_sup_toolchain_version(), IsEmpty());
    EXPECT_FALSE(ctrl->newest_version_exist());
    const std::string line = in_download("info.yml") + " not exist.";
    EXPECT_THAT(h.messages(), ElementsAre(line, line));
}

// ---- the tool's own version ----

TEST_F(VelCtrlTest, ToolVersionIsTheTrimmedVersionFile) {
    auto ctrl = h.make_ctrl();
    EXPECT_EQ(ctrl->get_tool_version(), "1.0.0.0.0");
    write_file(h.program() / "version.txt", " 2.3.4.5.6\n  \n");
    EXPECT_EQ(ctrl->get_tool_version(), "2.3.4.5.6");
    // As a Windows editor writes it: a byte-order mark, and other blanks than ASCII ones.
    write_file(h.program() / "version.txt", "\uFEFF1.0.0\r\n");
    EXPECT_EQ(ctrl->get_tool_version(), "1.0.0");
    write_file(h.program() / "version.txt", "\uFEFF\u3000 1.2\u00A0\x1c\n");
    EXPECT_EQ(ctrl->get_tool_version(), "1.2");
    write_file(h.program() / "version.txt", "");
    EXPECT_EQ(ctrl->get_tool_version(), "");
    fs::remove(h.program() / "version.txt");
    fs::create_directory(h.program() / "version.txt");
    EXPECT_EQ(ctrl->get_tool_version(), "1.0.0.0.0");
    EXPECT_THAT(h.messages(), IsEmpty());
}

// ---- the update comparison ----

class NewestVersionTest : public VelCtrlTest {
protected:
    void given(const std::string& tool_version, const std::string& info) {
        write_file(h.program() / "version.txt", tool_version);
        write_file(h.download() / "info.yml", info);
    }
};

TEST_F(NewestVersionTest, PartsCompareAsNumbersPaddedWithZeros) {
    struct Case {
        std::string current, newest;
        bool newer;
    };
    const std::vector<Case> cases = {
        {"1.0.0.0.0", "1.0.0.0.1", true},
        {"1.0.0.0.0", "1.0", false},
        {"1.2", "1.2.0.1", true},
        {"1.10.0", "1.9.9", false},
        {"2.0.0", "10.0.0", true},
        {"01.2", "1.2", false},
        {"3.0.0", "2.9.9", false},
        {"1.0.0.0.0", "1.0.0.0.0", false},
        {"1.99999999999999999999", "1.100000000000000000000", true},
    };
    auto ctrl = h.make_ctrl();
    for (const Case& c : cases) {
        given(c.current, "tool_ver:\n- Windows: '" + c.newest + "'\n");
        EXPECT_EQ(ctrl->newest_version_exist(), c.newer) << c.current << " vs " << c.newest;
        EXPECT_EQ(h.messages().back(), "Current Tool Version: [" + c.current +
                                           "], Newest Tool Version: [" + c.newest + "]");
    }
}

TEST_F(NewestVersionTest, TheFirstMappingForTheSystemCounts) {
    given("1.0.0.0.0", "tool_ver:\n- Linux: 9.0.0\n- Windows: 0.0.1\n- Windows: 9.0.0\n");
    auto ctrl = h.make_ctrl();
    EXPECT_FALSE(ctrl->newest_version_exist());
    EXPECT_EQ(h.messages().back(),
              "Current Tool Version: [1.0.0.0.0], Newest Tool Version: [0.0.1]");
    given("1.0.0.0.0", "tool_ver:\n- Linux: 0.0.1\n- Windows: 2.0.1\n- Windows: 0.0.1\n");
    EXPECT_TRUE(ctrl->newest_version_exist());
}

TEST_F(NewestVersionTest, WithoutAVersionFileTheDefaultIsCompared) {
    write_file(h.download() / "info.yml", "tool_ver:\n- Windows: 1.0.0.0.1\n");
    EXPECT_TRUE(h.make_ctrl()->newest_version_exist());
    EXPECT_EQ(h.messages().back(),
              "Current Tool Version: [1.0.0.0.0], Newest Tool Version: [1.0.0.0.1]");
}

TEST_F(NewestVersionTest, VersionsThatAreNotNumbersAreNoUpdate) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"1.0-beta", "2.0.0"}, {"", "2.0.0"},   {"1..2", "2.0.0"},
        {"1.0.0", "v2.0.0"},   {"1.0.0", "2."}, {"1.0.0", "+2.0"},
    };
    auto ctrl = h.make_ctrl();
    for (const auto& [current, newest] : cases) {
        given(current, "tool_ver:\n- Windows: '" + newest + "'\n");
        EXPECT_FALSE(ctrl->newest_version_exist()) << current << " vs " << newest;
        const std::vector<std::string> lines = h.messages();
        ASSERT_GE(lines.size(), 2u);
        EXPECT_EQ(lines[lines.size() - 2],
                  "Current Tool Version: [" + current + "], Newest Tool Version: [" + newest + "]");
        EXPECT_EQ(lines.back(), "Cannot compare the tool versions [" + current + "] and [" +
                                    newest + "]: every part must be a decimal integer");
    }
}

TEST_F(NewestVersionTest, AnInformationFileWithoutAUsableVersionIsNoUpdate) {
    const std::string info = in_download("info.yml");
    struct Case {
        std::string content, message_start;
    };
    const std::vector<Case> cases = {
        {"tool_ver: [", "Cannot read tool_ver from " + info + ": "},
        {"toolchain_ver: []\n", "Cannot read tool_ver from " + info + ": "},
        {"tool_ver:\n  Windows: 2.0.0\n", "tool_ver in " + info + " is not a sequence of mappings"},
        {"tool_ver:\n- 2.0.0\n", "tool_ver in " + info + " is not a sequence of mappings"},
        {"tool_ver:\n- Linux: 2.0.0\n", "No tool version for Windows in " + info},
        {"tool_ver:\n- Windows: 2.0\n",
         "The tool version for Windows in " + info + " is not a text: 2.0"},
    };
    auto ctrl = h.make_ctrl();
    for (const Case& c : cases) {
        write_file(info, c.content);
        const std::size_t before = h.messages().size();
        EXPECT_FALSE(ctrl->newest_version_exist()) << c.content;
        const std::vector<std::string> lines = h.messages();
        ASSERT_EQ(lines.size(), before + 1) << c.content;
        EXPECT_THAT(lines.back(), testing::StartsWith(c.message_start)) << c.content;
    }
}

}  // namespace
