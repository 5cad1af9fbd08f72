// The pieces of a toolchain launch: environment, command file, the session and its cmd form.
#include "lib/VelCtrlLaunch.hpp"

#include <gtest/gtest.h>

#include "platform/Launch.hpp"
#include "support/TempDir.hpp"

namespace {

using namespace vel_launch;
using platform::Environment;
using Entries = std::vector<std::pair<std::string, std::string>>;

// Raw strings keep the backslashes single. The fifth value is a list of two folders, so it holds
// the placeholder twice, and the last has none and must pass through unchanged.
const ToolPaths kTools{
    R"(C:\velsky\tc\{toolchain_ver}\bin)",
    R"(C:\velsky\tc\{toolchain_ver}\git\mingw64\libexec\git-core)",
    R"(C:\velsky\tc\{toolchain_ver}\git\mingw64\share\git-core\templates)",
    R"(C:\velsky\tc\{toolchain_ver}\python)",
    R"(C:\velsky\tc\{toolchain_ver}\python\Lib;C:\velsky\tc\{toolchain_ver}\zephyr)",
    R"(C:\velsky\sdk)"};

struct VersionCase {
    std::string text;
    std::string replaced;
};

class ToolPathVersion : public testing::TestWithParam<VersionCase> {};

TEST_P(ToolPathVersion, EveryPlaceholderIsReplacedAsPlainText) {
    EXPECT_EQ(with_version(GetParam().text, "1.2.3"), GetParam().replaced);
}

// Matching is exact and needs the closing brace: an unfinished or upper-case placeholder stays as
// it is. With doubled braces only the inner pair belongs to the placeholder, so
// "{{toolchain_ver}}" keeps its outer pair and gives "{1.2.3}".
INSTANTIATE_TEST_SUITE_P(
    Cases, ToolPathVersion,
    testing::Values(VersionCase{R"(C:\velsky\tc\{toolchain_ver}\bin)", R"(C:\velsky\tc\1.2.3\bin)"},
                    VersionCase{R"({toolchain_ver}\x;{toolchain_ver})", R"(1.2.3\x;1.2.3)"},
                    VersionCase{R"(C:\plain)", R"(C:\plain)"}, VersionCase{"", ""},
                    VersionCase{"{toolchain_ver", "{toolchain_ver"},
                    VersionCase{"{{toolchain_ver}}", "{1.2.3}"},
                    VersionCase{"{TOOLCHAIN_VER}", "{TOOLCHAIN_VER}"}));

// The search must go on behind the inserted text. Starting again from the front would find the
// placeholder inside the version each time and never finish.
TEST(ToolPathVersion, AVersionHoldingThePlaceholderIsNotReplacedAgain) {
    EXPECT_EQ(with_version("a/{toolchain_ver}/b", "{toolchain_ver}x"), "a/{toolchain_ver}x/b");
}

TEST(ShellEnvironment, SetsTheTwelveVariablesInOrderAfterTheCopy) {
    Environment env(true);
    env.set("OTHER", "kept");
    EXPECT_EQ(
        shell_environment(env, "1.2.3", kTools, ';').entries(),
        (Entries{{"OTHER", "kept"},
                 {"VELSKY_VER", "1.2.3"},
                 {"VELSKY_OLD_PATH", ""},
                 {"GIT_EXEC_PATH", R"(C:\velsky\tc\1.2.3\git\mingw64\libexec\git-core)"},
                 {"GIT_TEMPLATE_DIR", R"(C:\velsky\tc\1.2.3\git\mingw64\share\git-core\templates)"},
                 {"GIT_CONFIG_NOSYSTEM", "1"},
                 {"PATH", R"(C:\velsky\tc\1.2.3\bin;)"},
                 {"PYTHONHOME", R"(C:\velsky\tc\1.2.3\python)"},
                 {"PYTHONPATH", R"(C:\velsky\tc\1.2.3\python\Lib;C:\velsky\tc\1.2.3\zephyr)"},
                 {"VELSKY_OLD_PS1", ""},
                 {"PROMPT", "(1.2.3) $P$G"},
                 {"ZEPHYR_SDK_INSTALL_DIR", R"(C:\velsky\sdk)"},
                 {"ZEPHYR_TOOLCHAIN_VARIANT", "zephyr"}}));
}

TEST(ShellEnvironment, VariablesAlreadyThereAreOverwrittenInPlaceWhateverTheirCase) {
    Environment env(true);
    env.set("Path", R"(C:\Windows)");
    env.set("zephyr_toolchain_variant", "llvm");
    env.set("Prompt", "$G");
    Environment shell = shell_environment(env, "2.0.0", kTools, ';');
    EXPECT_EQ(shell.entries()[0], (std::pair<std::string, std::string>{
                                      "Path", R"(C:\velsky\tc\2.0.0\bin;C:\Windows)"}));
    EXPECT_EQ(shell.entries()[1],
              (std::pair<std::string, std::string>{"zephyr_toolchain_variant", "zephyr"}));
    EXPECT_EQ(shell.entries()[2], (std::pair<std::string, std::string>{"Prompt", "(2.0.0) $G"}));
    EXPECT_EQ(shell.get("VELSKY_OLD_PATH"), R"(C:\Windows)");
    EXPECT_EQ(shell.get("VELSKY_OLD_PS1"), "$G");
    EXPECT_EQ(shell.entries().size(), 3u + 9u);
}

// The optionals keep "not set" apart from "set but empty". For the prompt this matters: unset
// gives "(1.2.3) $P$G", empty gives just "(1.2.3) ". For PATH both give the same result.
struct OldValuesCase {
    std::optional<std::string> path, prompt;
    std::string new_path, old_path, new_prompt, old_prompt;
};

class ShellEnvironmentOld : public testing::TestWithParam<OldValuesCase> {};

TEST_P(ShellEnvironmentOld, KeepsTheProgramsPathAndPrompt) {
    const auto& c = GetParam();
    Environment env(true);
    if (c.path) env.set("PATH", *c.path);
    if (c.prompt) env.set("PROMPT", *c.prompt);
    Environment shell = shell_environment(env, "1.2.3", kTools, ';');
    EXPECT_EQ(shell.get("PATH"), c.new_path);
    EXPECT_EQ(shell.get("VELSKY_OLD_PATH"), c.old_path);
    EXPECT_EQ(shell.get("PROMPT"), c.new_prompt);
    EXPECT_EQ(shell.get("VELSKY_OLD_PS1"), c.old_prompt);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ShellEnvironmentOld,
    testing::Values(OldValuesCase{R"(C:\Windows;C:\bin)", std::nullopt,
                                  R"(C:\velsky\tc\1.2.3\bin;C:\Windows;C:\bin)",
                                  R"(C:\Windows;C:\bin)", "(1.2.3) $P$G", ""},
                    OldValuesCase{std::nullopt, std::nullopt, R"(C:\velsky\tc\1.2.3\bin;)", "",
                                  "(1.2.3) $P$G", ""},
                    OldValuesCase{std::nullopt, "$P$G$S", R"(C:\velsky\tc\1.2.3\bin;)", "",
                                  "(1.2.3) $P$G$S", "$P$G$S"},
                    OldValuesCase{"", "", R"(C:\velsky\tc\1.2.3\bin;)", "", "(1.2.3) ", ""}));

// Takes a string rather than a char because a box-drawing character is several bytes in UTF-8. A
// count of zero or less gives an empty string.
std::string repeat(const std::string& s, int n) {
    std::string out;
    while (n-- > 0) out += s;
    return out;
}

// The Windows command items of the launched session with `commands` from the file.
std::vector<std::string> items_of(std::vector<std::string> commands = {}) {
    return platform::win_session::command_items(
        session(Environment(true), std::move(commands), true));
}

TEST(LaunchCommands, TitleBannerOfFortyFiveCharactersAndHint) {
    const std::string middle = "║" + std::string(5, ' ') + "Velmora Zephyr Develop Environment" +
                               std::string(4, ' ') + "║";
    EXPECT_EQ(items_of(),
              (std::vector<std::string>{
                  "title Velmora Zephyr (%VELSKY_VER%)",
                  "ECHO \u2554" + repeat("\u2550", 43) + "\u2557", "ECHO " + middle,
                  "ECHO \u255A" + repeat("\u2550", 43) + "\u255D", "ECHO Type 'exit' to quit..."}));
}

struct FileCase {
    std::string name;
    std::string content;
    std::vector<std::string> lines;
};

class CommandFile : public testing::TestWithParam<FileCase> {};

TEST_P(CommandFile, LinesAreReadInOrderAndStripped) {
    testsupport::TempDir dir;
    testsupport::write_file(dir / "cmds.txt", GetParam().content);
    EXPECT_EQ(command_file_lines((dir / "cmds.txt").string()), GetParam().lines);
}

// "\r\n" counts as one line end and a lone "\r" as another, and a last line needs no end to count.
// So a single "\n" gives one empty item but an empty file gives none. The byte order mark is no
// blank and survives stripping. Its literal is split before "dir" because the hex escape would
// otherwise take in the "d".
INSTANTIATE_TEST_SUITE_P(
    Cases, CommandFile,
    testing::Values(
        FileCase{"BlankLineBecomesAnEmptyItem", "dir\n\n   cd ..  \t\n", {"dir", "", "cd .."}},
        FileCase{"AnyLineEnd", "a\r\nb\rc\nd", {"a", "b", "c", "d"}},
        FileCase{"ByteOrderMarkStays",
                 "\xEF\xBB\xBF"
                 "dir\n",
                 {"\xEF\xBB\xBF"
                  "dir"}},
        FileCase{"UnicodeBlanksAreStripped",
                 "\u3000\u00A0echo \u00E9t\u00E9\u2003\f\v\n",
                 {"echo \u00E9t\u00E9"}},
        FileCase{"InnerBlanksStay", "  a \t b  \n", {"a \t b"}}, FileCase{"EmptyFile", "", {}},
        FileCase{"OnlyALineEnd", "\n", {""}},
        FileCase{"FourByteCharacters", "echo \U0001F600\n", {"echo \U0001F600"}}),
    [](const auto& info) { return info.param.name; });

TEST(CommandFile, NoneWithoutAFileAndRelativeToTheWorkingDirectory) {
    testsupport::TempDir dir;
    // Declared after `dir`, so it is destroyed before the temporary folder is.
    testsupport::Cwd cwd(dir.path());
    EXPECT_EQ(command_file_lines(""), std::vector<std::string>{});
    // A named file that doesn't exist is treated like no file at all: an empty list and no
    // exception.
    EXPECT_EQ(command_file_lines("missing.txt"), std::vector<std::string>{});
    testsupport::write_file(dir / "here.txt", "ver\n");
    EXPECT_EQ(command_file_lines("here.txt"), std::vector<std::string>{"ver"});
}

class CommandFileNotUtf8 : public testing::TestWithParam<std::string> {};

TEST_P(CommandFileNotUtf8, IsRefusedWithItsReason) {
    testsupport::TempDir dir;
    const std::string file = (dir / "cmds.txt").string();
    // A good line comes first, so the test also shows that one bad sequence refuses the whole file
    // instead of returning the lines before it.
    testsupport::write_file(file, "dir\n" + GetParam() + "\n");
    try {
        command_file_lines(file);
        FAIL() << "read";
    } catch (const CommandFileError& e) {
        EXPECT_EQ(std::string(e.what()), "Command file " + file + " is not UTF-8 text.");
    }
}

// The samples cover different ways to break UTF-8, among them stray and cut-off sequences,
// overlong forms, a surrogate and a value beyond U+10FFFF. A check of lead and continuation bytes
// alone would let some of them through.
INSTANTIATE_TEST_SUITE_P(Cases, CommandFileNotUtf8,
                         testing::Values("\xFF", "caf\xE9", "\xC0\xAF", "\xE0\x80\xAF",
                                         "\xED\xA0\x80", "\xF4\x90\x80\x80", "\xE2\x82", "\x80",
                                         "\xF8\x88\x80\x80\x80"));

TEST(CommandFile, AFolderIsRefused) {
    testsupport::TempDir dir;
    std::filesystem::create_directory(dir / "cmds");
    const std::string folder = (dir / "cmds").string();
    // The inner handler checks the message and throws again, because EXPECT_THROW sees only the
    // type and would report a failure if the exception ended inside.
    EXPECT_THROW(
        {
            try {
                command_file_lines(folder);
            } catch (const CommandFileError& e) {
                EXPECT_EQ(std::string(e.what()), "Command file " + folder + " is a folder.");
                throw;
            }
        },
        CommandFileError);
}

TEST(LaunchSession, CarriesTheEnvironmentTheFileLinesAndTheMode) {
    Environment env(true);
    env.set("VELSKY_VER", "1.2.3");
    auto popup = session(env, {"dir", "", "cd .."}, false);
    EXPECT_EQ(popup.env.entries(), env.entries());
    EXPECT_EQ(popup.commands, (std::vector<std::string>{"dir", "", "cd .."}));
    EXPECT_TRUE(popup.new_window);
    EXPECT_FALSE(session(env, {}, true).new_window);
}

TEST(CommandText, ItemsJoinSoThatAnEmptyOneShowsAsTwoJoiners) {
    using platform::win_session::command_text;
    EXPECT_EQ(command_text({"a", "b c"}), "a & b c");
    EXPECT_EQ(command_text({}), "");
    const std::string text = command_text(items_of({"dir", "", "cd .."}));
    EXPECT_EQ(text, command_text(items_of()) + " & dir &  & cd ..");
    EXPECT_EQ(text.rfind("title Velmora Zephyr (%VELSKY_VER%) & ECHO \u2554", 0), 0u);
}

TEST(FinalCommand, CommandTextAlwaysStandsInQuotesOnTheCommandLine) {
    using platform::win_session::command_text;
    using platform::win_session::interpreter_args;
    const std::string escaped = command_text(items_of()) + R"( & echo \"C:\dir with blank\\\")";
    EXPECT_EQ(platform::windows_command_line(
                  interpreter_args(command_text(items_of({R"(echo "C:\dir with blank\")"})))),
              "cmd /K \"" + escaped + "\"");
    EXPECT_EQ(platform::windows_command_line(interpreter_args(command_text(items_of()))),
              "cmd /K \"" + command_text(items_of()) + "\"");
}

}  // namespace
