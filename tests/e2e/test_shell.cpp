// The built program driven from outside: options, the command list, the prompt loop.
#include <gtest/gtest.h>
#include <signal.h>

#include <regex>
#include <sstream>

#include "support/Program.hpp"
#include "support/TempDir.hpp"

using testsupport::ChildProgram;

namespace {

// Without server settings the update check fails at once, before the welcome line.
const std::string kStartup =
    "╔═════════════════════════╗\n"
    "║ Sync Server Information ║\n"
    "╚═════════════════════════╝\n"
    "Sync server information failed.\n";
const std::string kWelcome =
    "Welcome to Velmora Skyfold Utility CLI. Type 'help' or '?' to list commands.\n\n";
const std::string kPrompt = "(velskyutil) manager> ";
const std::string kExiting = "Exiting Velmora Skyfold Utility CLI.\n";
const std::string kHelp =
    "╔════════════════════╗\n"
    "║ Available commands ║\n"
    "╚════════════════════╝\n"
    "  toolchain_install         Install a specific version of the toolchain.\n"
    "  toolchain_uninstall       Uninstall the currently installed toolchain.\n"
    "  toolchain_launch          Launch the installed toolchain\n"
    "  toolchain_list            List all available and installed versions of the toolchain.\n"
    "  show_version              Show version of the tool.\n"
    "  install_pxd               Install PXD driver.\n"
    "  uninstall_pxd             Uninstall PXD driver.\n"
    "  exit                      Exit Velmora Skyfold Utility CLI.\n\n";

std::string unsupported(const std::string& line) {
    return "Error: '" + line +
           "' is not a supported command. Type 'help' to see the list of supported commands.\n";
}

// The name the program is started by, as its option texts show it.
std::string prog_name() {
    // The path is taken from the end of the command, so anything that precedes the program there
    // does not matter. This holds only because no arguments are passed.
    return std::filesystem::path(testsupport::program_command({}).back()).filename().string();
}

// The program runs in dir, where its logs folder appears, and is installed in program_dir. Both it
// and data are declared before program, whose initialiser needs their paths.
class ShellTest : public testing::Test {
protected:
    testsupport::TempDir dir, program_dir, data;
    const std::vector<std::string> program =
        testsupport::install_test_program(program_dir.path(), data.path());
    const std::map<std::string, std::string> env{{"COLUMNS", "80"}};

    std::vector<std::string> command(const std::vector<std::string>& args) const {
        auto cmd = program;
        cmd.insert(cmd.end(), args.begin(), args.end());
        return cmd;
    }
    // The whole input is written before waiting, so this suits tests that know every line in
    // advance. A test that has to react to output drives ChildProgram itself.
    testsupport::Finished run(const std::vector<std::string>& args, const std::string& input = "") {
        ChildProgram child(command(args), dir.path(), env);
        child.write(input);
        return child.wait();
    }
    // Everything the run wrote after the start-up and the welcome line.
    static std::string after_welcome(const std::string& out) {
        const std::string head = kStartup + kWelcome;
        // An EXPECT is used because GoogleTest's ASSERT macros need a function returning void. The
        // test therefore goes on after a mismatch, and std::min keeps substr from throwing when
        // the output is shorter than the expected head.
        EXPECT_EQ(out.substr(0, head.size()), head);
        return out.substr(std::min(out.size(), head.size()));
    }
    // The files are joined in no particular order, so callers should look for single lines rather
    // than an order across files. Without a logs folder the iterator throws, which fails the test.
    std::string log_text() {
        std::string all;
        for (const auto& e : std::filesystem::directory_iterator(dir / "logs"))
            all += testsupport::read_file(e.path());
        return all;
    }
};

}  // namespace

TEST_F(ShellTest, HelpOptionPrintsHelpAndEndsBeforeAnyLog) {
    auto r = run({"-h"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "usage: " + prog_name() +
                         " [-h] [-s] [--default_cmd]\n\n"
                         "Velskyutil Manager\n\n"
                         "options:\n"
                         "  -h, --help      show this help message and exit\n"
                         "  -s, --show_log  display detailed log information\n"
                         "  --default_cmd   execute multiple commands at once.\n");
    // No logs folder may exist, so the options have to be handled before logging is set up.
    EXPECT_FALSE(std::filesystem::exists(dir / "logs"));
}

TEST_F(ShellTest, TheReadmeShowsTheUsageLineTheProgramPrints) {
    auto r = run({"-h"});
    std::string usage = r.out.substr(0, r.out.find('\n'));
    usage = usage.substr(usage.find(prog_name()) + prog_name().size());
    const std::string readme =
        testsupport::read_file(std::filesystem::path(VELSKY_FIXTURES_DIR).parent_path().parent_path() /
                               "README.md");
    EXPECT_NE(readme.find("\n```\nvelskyutil" + usage + "\n```\n"), std::string::npos) << usage;
}

TEST_F(ShellTest, OptionErrorsExitWithStatusTwoBeforeAnyLog) {
    struct Case {
        std::vector<std::string> args;
        std::string message;
    };
    // The second case shows that options may be shortened and that --debug exists although the
    // usage text leaves it out: "--de" fits two names, so it is refused.
    const Case cases[] = {
        {{"--bogus"}, "unrecognized arguments: --bogus"},
        {{"--de", "x"}, "ambiguous option: --de could match --debug, --default_cmd"},
        {{"--default_cmd"}, "argument --default_cmd: expected one argument"},
    };
    for (const auto& c : cases) {
        auto r = run(c.args);
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, "usage: " + prog_name() + " [-h] [-s] [--default_cmd]\n" + prog_name() +
                             ": error: " + c.message + "\n");
        EXPECT_FALSE(std::filesystem::exists(dir / "logs"));
    }
}

TEST_F(ShellTest, DefaultCmdRunsEachPieceThenExits) {
    // Splitting at the semicolons gives " nothing ", "", " help ", " " and "". Surrounding blanks
    // are dropped and blank pieces are skipped, so two commands remain. The log keeps the text as
    // given, hence the two blanks before "nothing" below.
    auto r = run({"--default_cmd", " nothing ;; help ; ;"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(after_welcome(r.out), unsupported("nothing") + kHelp + kExiting);
    EXPECT_NE(log_text().find(" - Executing default command:  nothing ;; help ; ;"),
              std::string::npos);
}

TEST_F(ShellTest, UnicodeBlanksAtBothEndsOfALineAreBlanks) {
    // An ideographic space from an input method, a no-break space, a separator control.
    auto r = run({}, "\u3000help\u3000\n\u00A0\x1c\n\u00A0exit\u2003\n");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(after_welcome(r.out), kPrompt + kHelp + kPrompt + kPrompt + kExiting);

    r = run({"--default_cmd", "\u3000help\u00A0;\x1f\u3000;\u2028quit\u3000"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(after_welcome(r.out), kHelp + kExiting);
}

TEST_F(ShellTest, DefaultCmdStopsAtExit) {
    // "exit now" ends the run in spite of its extra word, and "never" must not produce an error
    // message.
    auto r = run({"--default_cmd", "first;exit now;never"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(after_welcome(r.out), unsupported("first") + kExiting);
}

TEST_F(ShellTest, EmptyDefaultCmdPrompts) {
    // An empty value counts as no commands at all, so the program reads from the prompt. There
    // "quit" ends it too, although the help doesn't list that word.
    auto r = run({"--default_cmd", ""}, "quit\n");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(after_welcome(r.out), kPrompt + kExiting);
}

TEST_F(ShellTest, ShowLogPutsLogMessagesOnTheConsole) {
    // "--show" is accepted as a short form of --show_log because no other option begins that way.
    auto r = run({"--show", "--default_cmd", "exit"});
    EXPECT_EQ(r.status, 0);
    EXPECT_NE(r.out.find("Executing default command: exit"), std::string::npos);
    auto quiet = run({"--default_cmd", "exit"});
    EXPECT_EQ(quiet.out.find("Executing default command"), std::string::npos);
}

TEST_F(ShellTest, PromptLoopAnswersEachLine) {
    // Eight lines are answered, each after its own prompt. The empty and the blank line give
    // nothing, "EXIT" is refused because case matters, and "? nope" is answered in the log only.
    // "exit!" ends the loop, so the final "help" is never run.
    auto r = run({}, "?\n\n   \nEXIT\n  foo   bar  \n!x\n? nope\nexit!\nhelp\n");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(after_welcome(r.out), kPrompt + kHelp + kPrompt + kPrompt + kPrompt +
                                        unsupported("EXIT") + kPrompt + unsupported("foo   bar") +
                                        kPrompt + unsupported("!x") + kPrompt + kPrompt + kExiting);
    EXPECT_NE(log_text().find(" - No such command: nope"), std::string::npos);
}

TEST_F(ShellTest, EndOfInputEndsLikeExit) {
    // The last line has no line break and must still be run. The end of input then adds a line
    // break after the prompt before the exit text.
    auto r = run({}, "help");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(after_welcome(r.out), kPrompt + kHelp + kPrompt + "\n" + kExiting);
}

TEST_F(ShellTest, ClosedStandardInputEndsLikeExit) {
    // The shell closes descriptor 0 and then starts the program in its place.
    auto cmd = command({});
    cmd.insert(cmd.begin(), {"/bin/sh", "-c", "exec \"$@\" <&-", "sh"});
    ChildProgram child(cmd, dir.path(), env);
    auto r = child.wait(std::chrono::seconds(30));
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(after_welcome(r.out), kPrompt + "\n" + kExiting);
}

TEST_F(ShellTest, EveryLogLineHasTheFileFormat) {
    run({"--default_cmd", "help;oops"});
    std::regex line(
        R"(^\d{4}-\d\d-\d\d \d\d:\d\d:\d\d,\d{3} - DEBUG - VelLogger\.cpp:\d+ - .*$|^$)");
    std::istringstream lines(log_text());
    int n = 0;
    for (std::string l; std::getline(lines, l); ++n) {
        // Log files written in text mode on Windows end their lines with "\r\n", and getline
        // removes only the "\n".
        if (!l.empty() && l.back() == '\r') l.pop_back();
        EXPECT_TRUE(std::regex_match(l, line)) << l;
    }
    // Without a minimum the test would also pass on an empty log.
    EXPECT_GT(n, 10);
}

TEST_F(ShellTest, InterruptAtThePromptPromptsAgain) {
    ChildProgram child(command({}), dir.path(), env);
    // The signal may only be sent once the prompt is shown; earlier it would hit the start-up
    // instead of the prompt loop.
    ASSERT_TRUE(child.wait_for_output(kPrompt));
    child.send_signal(SIGINT);
    // Waiting for the new prompt makes sure the interrupt has been handled before "exit" is typed.
    ASSERT_TRUE(child.wait_for_output(kPrompt, 2));
    child.write("exit\n");
    auto r = child.wait();
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(after_welcome(r.out), kPrompt + "\nType 'exit' to quit...\n" + kPrompt + kExiting);
}
