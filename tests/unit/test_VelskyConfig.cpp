/*
 * Checks how building a VelskyCLI turns conf/env_conf.yml of the program folder into dict_env,
 * creates the configured folders and decides on debug mode. A test writes the YAML, calls start(),
 * and then looks at the dictionary, env_conf_lacks, the captured output or the log. The program
 * folder and the working directory are separate temporary folders, so it shows which of them a
 * path is resolved against. Absent content is tolerated and listed, whereas a value of the wrong
 * type makes construction throw. The last two tests cover the YAML loader on its own.
 */
#include <gtest/gtest.h>

#include <memory>
#include <optional>

#include "VelskyCLI.hpp"
#include "support/Capture.hpp"
#include "support/TempDir.hpp"

namespace fs = std::filesystem;
using testsupport::read_file;
using testsupport::write_file;

namespace {

// One platform entry whose six tool paths all start with `tag`.
std::string entry(const std::string& platform, const std::string& tag) {
    // Single quotes make YAML take backslashes literally; in double quotes the start of
    // "\toolchain" would turn into a tab.
    std::string text = "  - PLATFORM: '" + platform + "'\n";
    // The key is part of the value, so entry("Windows", "w") yields 'w-PATH' for PATH and an
    // assertion can tell both the entry and the key a value came from.
    for (const char* key : {"GIT_EXEC_PATH", "GIT_TEMPLATE_DIR", "PATH", "PYTHONHOME", "PYTHONPATH",
                            "ZEPHYR_SDK_INSTALL_DIR"})
        text += std::string("    ") + key + ": '" + tag + "-" + key + "'\n";
    return text;
}

// The defaults are relative, so the folders appear under the working directory. Callers append the
// ENV_PATH_LIST part themselves; without it the text stands for a file that lacks the list.
std::string folders(const std::string& download = "dl", const std::string& toolchain = "tc") {
    return "DOWNLOAD_PATH: '" + download + "'\nTOOLCHAIN_PATH: '" + toolchain + "'\n";
}

std::vector<std::string> keys_of(const VelEnv& env) {
    std::vector<std::string> keys;
    for (const auto& [key, value] : env.entries()) keys.push_back(key);
    return keys;
}

// Each test gets new folders and changes into the working one before any VelskyCLI is built. No
// configuration exists until write_conf() is called, and a later call replaces the text for the
// next start().
class EnvConfig : public testing::Test {
  protected:
    testsupport::TempDir root;  // the program folder
    testsupport::TempDir work;  // the working directory
    // Must follow work, whose path it takes; being declared later, it is also destroyed before
    // work.
    testsupport::Cwd cwd{work.path()};
    // Output of the latest start() that succeeded. When construction throws, the assignment is
    // never reached and the earlier text stays.
    std::string shown;

    fs::path conf_path() const { return root.path() / "conf" / "env_conf.yml"; }
    void write_conf(const std::string& yaml) { write_file(conf_path(), yaml); }

    // Builds the shell context, which reads the configuration; keeps what it showed.
    std::unique_ptr<VelskyCLI> start(bool debug = false, bool show_log = true) {
        // The capture has to begin before the object is built, because the lines under test are
        // printed during construction.
        testsupport::StdoutCapture capture;
        ProgramOptions options;
        options.show_log = show_log;
        options.debug = debug;
        auto cli = std::make_unique<VelskyCLI>(options, root.path(), VelskyCLI::Stage::environment);
        shown = capture.take();
        return cli;
    }

    std::string log_text() const {
        // Returns the first file the iterator meets, or an empty text when the folder holds none.
        // The iterator throws if the logs folder does not exist, so call this after a start() that
        // has created it.
        for (const auto& e : fs::directory_iterator(work / "logs")) return read_file(e.path());
        return {};
    }

    // The message of the failure that building the shell context ends with.
    std::string start_failure() {
        try {
            start();
        } catch (const std::exception& e) {
            return e.what();
        }
        // Reached when nothing was thrown. The failure is recorded and an empty message returned,
        // so the caller's own checks still run, and fail as well.
        ADD_FAILURE() << "the shell context was built";
        return {};
    }
};

}  // namespace

TEST_F(EnvConfig, AMissingFileGivesTheLineAndAnEmptyDictionary) {
    auto cli = start(/*debug=*/true, /*show_log=*/false);
    std::string line = conf_path().string() + " not exist.";
    // This line is shown although show_log is off; the debug mode lines, by contrast, depend on
    // that option.
    EXPECT_EQ(shown, line + "\n");
    EXPECT_NE(log_text().find(testsupport::with_platform_line_ends(" - " + line + "\n")),
              std::string::npos)
        << log_text();
    EXPECT_TRUE(cli->dict_env.empty());
    EXPECT_EQ(cli->dict_env.missing_keys(),
              std::vector<std::string>(VelEnv::keys.begin(), VelEnv::keys.end()));
    // With no configuration file, debug_mode keeps the value of the option. No server_setting.xml
    // lies in the working directory here, which would make it false once a configuration file
    // exists.
    EXPECT_TRUE(cli->debug_mode);
    // A single entry also proves that no download or toolchain folder was created.
    EXPECT_EQ(std::distance(fs::directory_iterator(work.path()), fs::directory_iterator()), 1)
        << "only the log folder";
}

TEST_F(EnvConfig, TheDictionaryHoldsThirteenKeysInOrder) {
    // OTHER is an integer under a key that is not read, so it causes no type error.
    write_conf(
        "# shipped\nDOWNLOAD_PATH: '{root}\\download'\nTOOLCHAIN_PATH: '{root}\\toolchain'\n"
        "OTHER: 12\nENV_PATH_LIST:\n" +
        entry("Windows", "{root}\\toolchain\\{toolchain_ver}"));
    auto cli = start();
    const VelEnv& env = cli->dict_env;
    EXPECT_EQ(keys_of(env), std::vector<std::string>(VelEnv::keys.begin(), VelEnv::keys.end()));
    EXPECT_TRUE(env.complete());
    EXPECT_EQ(env.text("OS_TYPE"), "Windows");
    EXPECT_EQ(env.text("SERVER_SETTING_PATH"),
              (root.path() / "conf" / "server_setting.xml").string());
    EXPECT_FALSE(env.flag("DEBUG"));
    EXPECT_EQ(env.path("DRIVER_PATH"), root.path());
    EXPECT_EQ(env.text("INFO_FILE"), "info.yml");
    // {root} becomes the text C:\velsky, not the temporary program folder that DRIVER_PATH holds.
    // {toolchain_ver} is left in place for the tool paths.
    EXPECT_EQ(env.text("DOWNLOAD_PATH"), "C:\\velsky\\download");
    EXPECT_EQ(env.text("TOOLCHAIN_PATH"), "C:\\velsky\\toolchain");
    EXPECT_EQ(env.text("GIT_EXEC_PATH"), "C:\\velsky\\toolchain\\{toolchain_ver}-GIT_EXEC_PATH");
    EXPECT_EQ(env.text("ZEPHYR_SDK_INSTALL_DIR"),
              "C:\\velsky\\toolchain\\{toolchain_ver}-ZEPHYR_SDK_INSTALL_DIR");
    // On this system "C:\velsky\download" is one folder name under the working directory.
    EXPECT_TRUE(fs::is_directory(work / "C:\\velsky\\download"));
    EXPECT_TRUE(fs::is_directory(work / "C:\\velsky\\toolchain"));
}

TEST_F(EnvConfig, TheLastWindowsEntryIsAppliedAndNoOtherSpelling) {
    // PLATFORM is compared exactly, case and trailing blank included, and the later of two matches
    // wins, so "second" is expected. The Linux entry has an integer PATH, which does no harm
    // because tool paths of other platforms are not checked.
    write_conf(folders() + "ENV_PATH_LIST:\n" + entry("Windows", "first") +
               entry("windows", "lower") + entry("Windows", "second") + entry("WINDOWS", "upper") +
               entry("Windows ", "blank") + "  - PLATFORM: 'Linux'\n    PATH: 7\n");
    auto cli = start();
    EXPECT_EQ(cli->dict_env.text("GIT_EXEC_PATH"), "second-GIT_EXEC_PATH");
    EXPECT_EQ(cli->dict_env.text("PATH"), "second-PATH");
    EXPECT_EQ(cli->dict_env.text("ZEPHYR_SDK_INSTALL_DIR"), "second-ZEPHYR_SDK_INSTALL_DIR");
}

TEST_F(EnvConfig, WithoutAWindowsEntryTheToolPathsAreMissing) {
    write_conf(folders() + "ENV_PATH_LIST:\n" + entry("windows", "lower") + entry("Linux", "l"));
    auto cli = start();
    // Five fixed keys plus the two folders. The absence of a Windows entry does not stop
    // construction; it surfaces when a missing key is asked for.
    EXPECT_EQ(cli->dict_env.size(), 7u);
    EXPECT_EQ(cli->dict_env.missing_keys(),
              (std::vector<std::string>{"GIT_EXEC_PATH", "GIT_TEMPLATE_DIR", "PATH", "PYTHONHOME",
                                        "PYTHONPATH", "ZEPHYR_SDK_INSTALL_DIR"}));
    EXPECT_THROW(cli->dict_env.text("PATH"), VelConfigError);
}

TEST_F(EnvConfig, AnEntryLackingAToolPathLeavesThatKeyMissing) {
    // The second Windows entry replaces the first as a whole instead of being merged with it: PATH
    // is 'p', and the five keys it lacks are missing even though the first entry had them.
    write_conf(folders() + "ENV_PATH_LIST:\n" + entry("Windows", "full") +
               "  - PLATFORM: Windows\n    PATH: 'p'\n");
    auto cli = start();
    EXPECT_EQ(cli->dict_env.text("PATH"), "p");
    EXPECT_EQ(cli->dict_env.missing_keys(),
              (std::vector<std::string>{"GIT_EXEC_PATH", "GIT_TEMPLATE_DIR", "PYTHONHOME",
                                        "PYTHONPATH", "ZEPHYR_SDK_INSTALL_DIR"}));
}

TEST_F(EnvConfig, EveryRootIsReplacedAndTheVersionPlaceholderKept) {
    // Replacement is exact and repeated: '{root}{root}' becomes C:\velskyC:\velsky, while '{Root}'
    // with a capital and '{root' without its closing brace stay as written.
    write_conf(
        "DOWNLOAD_PATH: '{root}\\a;{root}\\b'\nTOOLCHAIN_PATH: 'tc'\nENV_PATH_LIST:\n"
        "  - PLATFORM: Windows\n    GIT_EXEC_PATH: 'g'\n    GIT_TEMPLATE_DIR: 't'\n"
        "    PATH: '{root}\\tc\\{toolchain_ver}\\bin;{root}\\tc\\{toolchain_ver}\\py'\n"
        "    PYTHONHOME: '{Root}\\{root'\n    PYTHONPATH: '{root}{root}'\n"
        "    ZEPHYR_SDK_INSTALL_DIR: '{toolchain_ver}'\n");
    auto cli = start();
    const VelEnv& env = cli->dict_env;
    EXPECT_EQ(env.text("DOWNLOAD_PATH"), "C:\\velsky\\a;C:\\velsky\\b");
    EXPECT_EQ(env.text("PATH"),
              "C:\\velsky\\tc\\{toolchain_ver}\\bin;C:\\velsky\\tc\\{toolchain_ver}\\py");
    EXPECT_EQ(env.text("PYTHONHOME"), "{Root}\\{root");
    EXPECT_EQ(env.text("PYTHONPATH"), "C:\\velskyC:\\velsky");
    EXPECT_EQ(env.text("ZEPHYR_SDK_INSTALL_DIR"), "{toolchain_ver}");
}

TEST_F(EnvConfig, DebugModeNeedsTheOptionAndALocalServerSettingsEntry) {
    // Folder is here because the mere existence of the name decides, not whether it is a file that
    // can be read.
    enum class Local { None, File, Folder };
    struct Case {
        bool option;
        Local local;
        bool debug;
    };
    const Case cases[] = {{false, Local::None, false},
                          {false, Local::File, false},
                          {true, Local::None, false},
                          {true, Local::File, true},
                          {true, Local::Folder, true}};
    write_conf(folders() + "ENV_PATH_LIST:\n" + entry("Windows", "w"));
    for (const auto& c : cases) {
        // Clears what the previous case left. remove_all copes with a file, a folder or nothing at
        // all, so the cases can stand in any order.
        fs::remove_all(work / "server_setting.xml");
        if (c.local == Local::File) write_file(work / "server_setting.xml", "<Settings />");
        if (c.local == Local::Folder) fs::create_directory(work / "server_setting.xml");

        auto cli = start(c.option);
        std::string what = "option " + std::to_string(c.option) + ", local " +
                           std::to_string(static_cast<int>(c.local));
        EXPECT_EQ(cli->debug_mode, c.debug) << what;
        EXPECT_EQ(cli->dict_env.flag("DEBUG"), c.debug) << what;
        // Debug mode switches to the relative name, hence to the copy in the working directory;
        // otherwise the path leads to conf in the program folder.
        EXPECT_EQ(
            cli->dict_env.text("SERVER_SETTING_PATH"),
            c.debug ? "server_setting.xml" : (root.path() / "conf" / "server_setting.xml").string())
            << what;
        EXPECT_EQ(shown,
                  c.debug ? "\n❕❕ Enable Debug Mode ❕❕\n\n" : "\n❕❕ Disable Debug Mode ❕❕\n\n")
            << what;
    }
}

TEST_F(EnvConfig, InformationLinesNeedTheShowLogOption) {
    write_conf(folders() + "ENV_PATH_LIST:\n" + entry("Windows", "w"));
    auto cli = start(/*debug=*/false, /*show_log=*/false);
    // Neither the enable nor the disable line appears, and the log below stays empty too, so the
    // option governs both outputs.
    EXPECT_EQ(shown, "");
    EXPECT_EQ(log_text(), "");
}

TEST_F(EnvConfig, MissingFoldersAreCreatedWithParentsAndExistingOnesLeftAlone) {
    // Stands for an installed toolchain: creating the configured folders must not empty or replace
    // one that is already there.
    write_file(work / "tc" / "1.0.0" / "keep.txt", "installed");
    write_file(work / "plain-file", "not a folder");
    write_conf(folders("deep/er/download", "tc") + "ENV_PATH_LIST:\n" + entry("Windows", "w"));
    auto cli = start(false, false);
    EXPECT_TRUE(fs::is_directory(work / "deep" / "er" / "download"));
    EXPECT_EQ(read_file(work / "tc" / "1.0.0" / "keep.txt"), "installed");
    EXPECT_EQ(log_text(), "");

    // A plain file already has the name of the download folder. Construction still succeeds and
    // leaves the file's content untouched.
    write_conf(folders("plain-file", "tc") + "ENV_PATH_LIST:\n" + entry("Windows", "w"));
    cli = start(false, false);
    EXPECT_EQ(read_file(work / "plain-file"), "not a folder");
}

TEST_F(EnvConfig, WithoutTheEntryListOnlyTheFixedKeysAreEntered) {
    // An empty file, a comment alone, a mapping without the list, a top-level sequence and a
    // single text. None has an ENV_PATH_LIST key, and none is an error.
    const std::string texts[] = {"", "# nothing\n", folders(), "- ENV_PATH_LIST\n",
                                 "ENV_PATH_LIST\n"};
    for (const auto& text : texts) {
        write_conf(text);
        auto cli = start(false, false);
        EXPECT_EQ(keys_of(cli->dict_env),
                  (std::vector<std::string>{"OS_TYPE", "SERVER_SETTING_PATH", "DEBUG",
                                            "DRIVER_PATH", "INFO_FILE"}))
            << text;
        // Matters for the folders() text: without the list, DOWNLOAD_PATH is neither entered nor
        // is its folder created, although the file names it.
        EXPECT_FALSE(fs::exists(work / "dl")) << text;
        EXPECT_EQ(shown, "") << text;
    }
}

TEST_F(EnvConfig, WhatTheFileLacksIsNamed) {
    struct Case {
        std::optional<std::string> conf;  // none: no file
        std::vector<std::string> lacks;
    };
    const std::string windows_entry = "ENV_PATH_LIST:\n" + entry("Windows", "w");
    // The lacks describe the file, not the dictionary: folders() alone reports just ENV_PATH_LIST,
    // although neither folder key is entered. An empty list counts as present, so the missing
    // Windows entry is named instead. Entries are numbered from 1; in the case with two Windows
    // entries only the second, which is the one applied, is reported.
    const Case cases[] = {
        {std::nullopt, {"DOWNLOAD_PATH", "TOOLCHAIN_PATH", "ENV_PATH_LIST"}},
        {"", {"DOWNLOAD_PATH", "TOOLCHAIN_PATH", "ENV_PATH_LIST"}},
        {"- a\n", {"DOWNLOAD_PATH", "TOOLCHAIN_PATH", "ENV_PATH_LIST"}},
        {"DOWNLOAD_PATH: 'x'\n", {"TOOLCHAIN_PATH", "ENV_PATH_LIST"}},
        {folders(), {"ENV_PATH_LIST"}},
        {"TOOLCHAIN_PATH: 'tc'\n" + windows_entry, {"DOWNLOAD_PATH"}},
        {folders() + "ENV_PATH_LIST:\n" + entry("Linux", "l"),
         {"an ENV_PATH_LIST entry whose PLATFORM is 'Windows'"}},
        {folders() + "ENV_PATH_LIST: []\n", {"an ENV_PATH_LIST entry whose PLATFORM is 'Windows'"}},
        {folders() + windows_entry + "  - PLATFORM: 'Windows'\n    PATH: 'p'\n    PYTHONHOME: 'h'\n",
         {"GIT_EXEC_PATH of ENV_PATH_LIST entry 2", "GIT_TEMPLATE_DIR of ENV_PATH_LIST entry 2",
          "PYTHONPATH of ENV_PATH_LIST entry 2", "ZEPHYR_SDK_INSTALL_DIR of ENV_PATH_LIST entry 2"}},
        {folders() + windows_entry, {}},
        // Values out of a machine number's range under keys that are not read change nothing.
        {folders() + "BUILD: 123456789012345678901\nHUGE: 1.0e+400\nTINY: 1.0e-400\n" + windows_entry,
         {}},
    };
    for (const auto& c : cases) {
        // Without this the file of an earlier case would remain, and a case with nullopt would not
        // test an absent file. An empty text is different: it writes an empty file.
        fs::remove(conf_path());
        if (c.conf) write_conf(*c.conf);
        auto cli = start(false, false);
        EXPECT_EQ(cli->env_conf_lacks, c.lacks) << c.conf.value_or("(no file)");
        // Ties the two results together: the dictionary is complete exactly when nothing is
        // reported as lacking.
        EXPECT_EQ(cli->dict_env.complete(), c.lacks.empty()) << c.conf.value_or("(no file)");
    }
}

TEST_F(EnvConfig, AValueThatIsNotATextIsAConfigurationError) {
    const std::string list = "ENV_PATH_LIST:\n" + entry("Windows", "w");
    struct Case {
        std::string yaml, names;
    };
    // Unquoted YAML values get a type, so yes is a boolean and 3.11 a number. The hexadecimal
    // value is 2 to the power 64, one more than 64 bits can hold, and is still printed exactly;
    // -1.0e+400 exceeds a double and shows as -inf. A tool path may be absent, but an entry
    // without PLATFORM is an error, as is a list key with no value.
    const Case cases[] = {
        {"DOWNLOAD_PATH: 12\nTOOLCHAIN_PATH: 'tc'\n" + list,
         "DOWNLOAD_PATH must be a text, but it is an integer (12)"},
        {"DOWNLOAD_PATH: 1.2\n" + list, "DOWNLOAD_PATH must be a text, but it is a number (1.2)"},
        {"DOWNLOAD_PATH: 0x1_0000_0000_0000_0000\n" + list,
         "DOWNLOAD_PATH must be a text, but it is an integer (18446744073709551616)"},
        {"DOWNLOAD_PATH: -1.0e+400\n" + list,
         "DOWNLOAD_PATH must be a text, but it is a number (-inf)"},
        {"DOWNLOAD_PATH: yes\n" + list, "DOWNLOAD_PATH must be a text, but it is a boolean (True)"},
        {"DOWNLOAD_PATH:\n" + list,
         "DOWNLOAD_PATH must be a text, but it is null (an empty value)"},
        {"TOOLCHAIN_PATH: {a: 1}\n" + list, "TOOLCHAIN_PATH must be a text, but it is a mapping"},
        {"TOOLCHAIN_PATH: 2024-01-01\n" + list,
         "TOOLCHAIN_PATH must be a text, but it is a timestamp (2024-01-01)"},
        {folders() + "ENV_PATH_LIST:\n  - PLATFORM: Windows\n    PATH: [a, b]\n",
         "PATH of ENV_PATH_LIST entry 1 must be a text, but it is a sequence"},
        {folders() + list + entry("Windows", "x") + "  - PLATFORM: Windows\n    PYTHONHOME: 3.11\n",
         "PYTHONHOME of ENV_PATH_LIST entry 3 must be a text, but it is a number (3.11)"},
        {folders() + "ENV_PATH_LIST:\n  - PLATFORM: 1\n",
         "PLATFORM of ENV_PATH_LIST entry 1 must be a text"},
        {folders() + "ENV_PATH_LIST:\n  - PATH: 'p'\n",
         "PLATFORM of ENV_PATH_LIST entry 1 is missing"},
        {folders() + "ENV_PATH_LIST:\n  - Windows\n",
         "entry 1 of ENV_PATH_LIST must be a mapping, but it is a text (Windows)"},
        {folders() + "ENV_PATH_LIST: 'Windows'\n",
         "ENV_PATH_LIST must be a list of platform entries"},
        {folders() + "ENV_PATH_LIST:\n",
         "ENV_PATH_LIST must be a list of platform entries, but it is null"},
    };
    for (const auto& c : cases) {
        write_conf(c.yaml);
        std::string message = start_failure();
        EXPECT_TRUE(
            message.starts_with("Invalid environment configuration " + conf_path().string() + ": "))
            << message;
        // Searched for rather than compared in full, since some expected texts are just the part
        // that identifies the value.
        EXPECT_NE(message.find(c.names), std::string::npos) << message;
    }
}

TEST_F(EnvConfig, AFileThatIsNotYamlFailsNamingTheFile) {
    // The quote opened before dl is never closed, so parsing itself fails. Such a message starts
    // with the path and a line, without the "Invalid environment configuration" prefix of the type
    // errors.
    write_conf("DOWNLOAD_PATH: 'dl\nENV_PATH_LIST: [\n");
    std::string message = start_failure();
    EXPECT_TRUE(message.starts_with(conf_path().string() + ", line ")) << message;
    // Well-formed YAML, but the tag asks for a Python object; the loader refuses it instead of
    // reading 'dl' as a text.
    write_conf("DOWNLOAD_PATH: !!python/object:os.system 'dl'\nENV_PATH_LIST: []\n");
    EXPECT_NE(start_failure().find("only the standard YAML types"), std::string::npos);
}

TEST_F(EnvConfig, TheLoaderAnswersTheDocumentOrOneEntry) {
    auto cli = start(false, false);
    auto info = work / "info.yml";
    write_file(info, "tool_ver:\n  - Windows: 1.2\ntoolchain_ver:\n  - 1.0.0: {}\n");
    // Calls through the base reference and through the object must agree; an empty entry name
    // means the whole document, just like leaving it out.
    VelHandle& handle = *cli;
    auto whole = handle.load_data_from_yaml(info.string());
    EXPECT_EQ(whole.as_mapping().size(), 2u);
    EXPECT_EQ(cli->load_data_from_yaml(info.string(), ""), whole);
    auto tool_ver = handle.load_data_from_yaml(info.string(), "tool_ver");
    EXPECT_EQ(tool_ver.as_sequence().at(0).as_mapping().find("Windows")->to_text(), "1.2");
    EXPECT_THROW(handle.load_data_from_yaml(info.string(), "absent"), platform::YamlError);
    write_file(info, "");
    // An empty file is a null document and no error, until an entry is asked of it.
    EXPECT_TRUE(handle.load_data_from_yaml(info.string()).is_null());
    EXPECT_THROW(handle.load_data_from_yaml(info.string(), "tool_ver"), platform::YamlError);
}

TEST(VelHandleLoader, ASubclassWithoutItsOwnLoaderReadsTheFile) {
    // Adds nothing to VelHandle, so the call below runs the inherited loader without any shell
    // context or configuration.
    struct Bare : VelHandle {};
    testsupport::TempDir dir;
    write_file(dir / "info.yml", "toolchain_ver: [{1.0.0: a}, {2.0.0: b}]\n");
    Bare bare;
    auto versions = bare.load_data_from_yaml((dir / "info.yml").string(), "toolchain_ver");
    EXPECT_EQ(versions.as_sequence().size(), 2u);
}
