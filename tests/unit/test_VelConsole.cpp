/*
 * Runs commands through VelConsole that behave alike in cmd and in a POSIX shell, and compares
 * both the results and the exact log lines. The ways of running differ in what they log: the timed
 * run logs failures for each attempt, exec_cmd logs its status even on success, and the output run
 * logs only the command. The fixture supplies the console, its handle and the logged lines.
 */
#include "lib/VelConsole.hpp"

#include <gtest/gtest.h>

#include "lib/VelLogger.hpp"
#include "platform/Process.hpp"
#include "support/LogLines.hpp"
#include "support/RunnerTest.hpp"
#include "support/TempDir.hpp"

using Lines = std::vector<std::string>;

namespace {

// Commands here read the same in both system shells.
using VelConsoleTest = testsupport::RunnerTest;

}  // namespace

TEST(BytesLiteral, EscapesAsAPythonBytesValue) {
    struct Case {
        std::string bytes, literal;
    };
    // Python picks single quotes unless the text holds a single quote and no double one; with both
    // present it escapes the single quote. Bytes outside the range from blank to ~ become \x
    // codes, apart from tab, line feed and carriage return. The explicit length of 4 keeps the
    // text that starts with a NUL from ending there.
    const Case cases[] = {
        {"plain text", "b'plain text'"},
        {"it's", "b\"it's\""},
        {"say \"hi\"", "b'say \"hi\"'"},
        {"both ' and \"", "b'both \\' and \"'"},
        {"back\\slash", "b'back\\\\slash'"},
        {"a\tb\nc\rd", "b'a\\tb\\nc\\rd'"},
        {std::string("\0\x01\x1f\x7f", 4), "b'\\x00\\x01\\x1f\\x7f'"},
        {"caf\xc3\xa9 \xff", "b'caf\\xc3\\xa9 \\xff'"},
        {"~ !", "b'~ !'"},
    };
    for (const auto& c : cases) EXPECT_EQ(bytes_literal(c.bytes), c.literal) << c.literal;
}

TEST_F(VelConsoleTest, ConstructionTakesTheHandlesLoggerAndLogsNothing) {
    EXPECT_EQ(&console.vel_log, handle.vel_log.get());
    VelConsole defaults(handle);
    EXPECT_EQ(lines(), Lines{});
}

TEST_F(VelConsoleTest, SuccessAtTheFirstAttemptLogsOneLine) {
    // Three attempts are allowed, but the first success ends the run, so nothing more is logged.
    auto [code, elapsed] = console.exec_cmd_with_time("exit 0", 3, 30);
    EXPECT_EQ(code, 0);
    ASSERT_TRUE(elapsed.has_value());
    EXPECT_GE(elapsed->count(), 0);
    EXPECT_EQ(lines(), Lines{"Cmd [exit 0]"});
}

TEST_F(VelConsoleTest, EveryFailedAttemptLogsItsErrorLine) {
    // The caller gets -1 and no time, while the real status 5 appears only in the log. The command
    // line is logged once, and attempts are numbered from 0.
    auto result = console.exec_cmd_with_time("exit 5", 2);
    EXPECT_EQ(result.first, -1);
    EXPECT_EQ(result.second, std::nullopt);
    EXPECT_EQ(lines(), (Lines{"Cmd [exit 5]", "Cmd [exit 5] Error (retry:0) (5, )",
                              "Cmd [exit 5] Error (retry:1) (5, )"}));
}

TEST_F(VelConsoleTest, NoAttemptsRunNothing) {
    // With zero attempts the command is still logged, and the result is the same as for a failure.
    auto result = console.exec_cmd_with_time("exit 0", 0);
    EXPECT_EQ(result.first, -1);
    EXPECT_EQ(result.second, std::nullopt);
    EXPECT_EQ(lines(), Lines{"Cmd [exit 0]"});
}

TEST_F(VelConsoleTest, ExecCmdLogsItsStatusEvenOnSuccess) {
    EXPECT_EQ(console.exec_cmd("exit 0"), 0);
    EXPECT_EQ(console.exec_cmd("exit 4"), 4);
    EXPECT_EQ(lines(), (Lines{"Cmd [exit 0]", "Cmd [exit 0] Error (0)", "Cmd [exit 4]",
                              "Cmd [exit 4] Error (4)"}));
}

TEST_F(VelConsoleTest, OutputRunAnswersStatusAndTextWithoutTheLastLineEnd) {
    EXPECT_EQ(console.exec_cmd_with_output("echo hello"),
              (std::pair<int, std::string>{0, "hello"}));
    // A failing status is handed back with the output and adds no error line to the log.
    EXPECT_EQ(console.exec_cmd_with_output("exit 6"), (std::pair<int, std::string>{6, ""}));
    EXPECT_EQ(lines(), (Lines{"Cmd [echo hello]", "Cmd [exit 6]"}));
}

TEST_F(VelConsoleTest, WaitUntilDoneAnswersAtOnceForAnImageNotRunning) {
    const std::string image = "velsky_absent_image.exe";
    // The first listing already lacks the image, so the log goes straight to Done with no
    // Processing line.
    EXPECT_TRUE(console.wait_until_done(image));
    EXPECT_EQ(lines(),
              (Lines{testsupport::as_logged("Cmd [" + platform::process_list_command(image) + "]"),
                     image + " Done"}));
}
