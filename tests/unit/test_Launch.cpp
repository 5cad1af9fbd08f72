#include "platform/Launch.hpp"

#include <gtest/gtest.h>

#include <cstdlib>

#include "support/Env.hpp"

namespace {

using platform::Environment;

struct QuoteCase {
    std::string arg;
    std::string quoted;
};

class WindowsQuoting : public testing::TestWithParam<QuoteCase> {};

TEST_P(WindowsQuoting, ArgumentReadsBackAsItself) {
    EXPECT_EQ(platform::quote_windows_arg(GetParam().arg), GetParam().quoted);
}

// Backslashes are doubled only where a double quote follows, be it one inside the argument or the
// closing one. So `a b\` is wrapped and its backslash doubled, while `a\\` has no blank, is not
// wrapped and stays as it is. A blank, a tab or an empty argument causes wrapping; a quote alone
// only gets a backslash.
INSTANTIATE_TEST_SUITE_P(
    Cases, WindowsQuoting,
    testing::Values(QuoteCase{"abc", "abc"}, QuoteCase{"", R"("")"}, QuoteCase{"a b", R"("a b")"},
                    QuoteCase{"a\tb", "\"a\tb\""}, QuoteCase{R"(a"b)", R"(a\"b)"},
                    QuoteCase{R"(a\b)", R"(a\b)"}, QuoteCase{R"(a\"b)", R"(a\\\"b)"},
                    QuoteCase{R"(a b\)", R"("a b\\")"}, QuoteCase{R"(a b\\)", R"("a b\\\\")"},
                    QuoteCase{R"(a\\)", R"(a\\)"},
                    QuoteCase{R"(say "hi there")", R"("say \"hi there\"")"},
                    QuoteCase{R"(C:\Program Files\x\)", R"("C:\Program Files\x\\")"},
                    QuoteCase{R"(\\server\share)", R"(\\server\share)"},
                    QuoteCase{R"(a\\"b c)", R"("a\\\\\"b c")"}));

TEST(WindowsCommandLine, ArgumentsJoinWithOneBlank) {
    EXPECT_EQ(platform::windows_command_line({"start", "cmd", "/K", "title A & ECHO B", ""}),
              R"(start cmd /K "title A & ECHO B" "")");
    EXPECT_EQ(platform::windows_command_line({}), "");
}

TEST(LaunchEnvironment, NamesIgnoringCaseKeepTheirSpellingAndPlace) {
    Environment env(true);
    env.set("Path", "C:\\bin");
    env.set("TEMP", "C:\\tmp");
    env.set("PATH", "C:\\new;C:\\bin");
    env.set("Ärger", "1");
    // Matching without case has to reach beyond ASCII, so this replaces the value of the entry
    // above instead of adding one.
    env.set("äRGER", "2");
    EXPECT_EQ(env.get("path"), "C:\\new;C:\\bin");
    EXPECT_EQ(env.get("ÄRGER"), "2");
    EXPECT_EQ(env.get("PATHS"), std::nullopt);
    using Entries = std::vector<std::pair<std::string, std::string>>;
    EXPECT_EQ(env.entries(),
              (Entries{{"Path", "C:\\new;C:\\bin"}, {"TEMP", "C:\\tmp"}, {"Ärger", "2"}}));
}

TEST(LaunchEnvironment, ExactNamesTellCaseApart) {
    Environment env(false);
    env.set("Path", "a");
    env.set("PATH", "b");
    EXPECT_EQ(env.get("Path"), "a");
    EXPECT_EQ(env.get("PATH"), "b");
    EXPECT_EQ(env.get("path"), std::nullopt);
    EXPECT_EQ(env.entries().size(), 2u);
}

TEST(LaunchEnvironment, CurrentIsACopyOfTheProgramsOwn) {
    testsupport::set_env("VELSKY_LAUNCH_PROBE", "a=b c");
    Environment env = Environment::current();
    // Removed before the lookup, so the value can only come from the copy.
    testsupport::unset_env("VELSKY_LAUNCH_PROBE");
    EXPECT_EQ(env.get("VELSKY_LAUNCH_PROBE"), "a=b c");
    EXPECT_EQ(env.get("PATH"),
              std::getenv("PATH") ? std::optional<std::string>(std::getenv("PATH")) : std::nullopt);
    EXPECT_EQ(Environment::current().get("VELSKY_LAUNCH_PROBE"), std::nullopt);
}

TEST(LaunchEnvironment, BlockEndsEveryVariableAndItselfWithNul) {
    Environment env(true);
    env.set("=C:", "C:\\work");
    env.set("A", "1=2");
    // The length is explicit because the text holds NULs: 11 characters and a NUL, 5 and a NUL,
    // then the closing NUL make 19.
    EXPECT_EQ(platform::environment_block(env), std::string("=C:=C:\\work\0A=1=2\0\0", 19));
    EXPECT_EQ(platform::environment_block(Environment(true)), std::string("\0\0", 2));
}

}  // namespace

namespace {

platform::Session sample_session() {
    return {Environment(true),
            {"Zephyr (", "VELSKY_VER", ")"},
            {"a b", "it's"},
            {"dir", "", "echo text > file"},
            false,
            "/bin/sh"};
}

TEST(WinSession, TitleBannerThenTheCommandsAsTheyStand) {
    using namespace platform::win_session;
    const auto items = command_items(sample_session());
    EXPECT_EQ(items, (std::vector<std::string>{"title Zephyr (%VELSKY_VER%)", "ECHO a b",
                                               "ECHO it's", "dir", "", "echo text > file"}));
    EXPECT_EQ(command_text(items),
              "title Zephyr (%VELSKY_VER%) & ECHO a b & ECHO it's & dir &  & echo text > file");
    EXPECT_EQ(interpreter_args("x y"), (std::vector<std::string>{"cmd", "/K", "x y"}));
}

TEST(PosixSession, ScriptPrintsTheBannerAndRunsTheCommandsAsShellLines) {
    EXPECT_EQ(platform::posix_session::script(sample_session()),
              "ECHO() { printf '%s\\n' \"$*\"; }\n"
              "[ -t 1 ] && printf '\\033]0;%s\\007' 'Zephyr ('\"${VELSKY_VER}\"')'\n"
              "printf '%s\\n' 'a b'\n"
              "printf '%s\\n' 'it'\\''s'\n"
              "dir\n"
              "\n"
              "echo text > file\n"
              "exec '/bin/sh' +m -i\n");
}

}  // namespace
