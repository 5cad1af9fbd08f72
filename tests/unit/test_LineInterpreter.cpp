/*
 * Feeds single lines to an interpreter and checks which handler or hook they reach, with what
 * argument and what result. Recorder registers a few words and overrides the hooks for unknown and
 * empty lines; each of them writes its call into one string that the tests compare.
 */
#include "platform/LineInterpreter.hpp"

#include <gtest/gtest.h>

using platform::CommandResult;
using platform::LineInterpreter;

namespace {

// Records which hook or handler a line reached.
class Recorder : public LineInterpreter {
  public:
    Recorder() {
        for (const char* word : {"exit", "help", "toolchain_list", "a_1"})
            add_handler(word, [this, w = std::string(word)](const std::string& arg) {
                seen = w + "(" + arg + ")";
                return CommandResult(w == "exit");
            });
    }
    std::string seen;

  protected:
    CommandResult default_(const std::string& line) override {
        seen = "default(" + line + ")";
        return std::nullopt;
    }
    CommandResult emptyline() override {
        seen = "empty";
        return std::nullopt;
    }
};

}  // namespace

TEST(Dispatch, LinesReachHandlerOrHook) {
    struct Case {
        std::string line, seen;
    };
    // A command word ends at the first character that cannot belong to it: "exit!" gives "exit"
    // with "!", while "a_1x" is one longer, unknown word. Blanks inside an argument are kept.
    const Case cases[] = {
        {"exit", "exit()"},
        {"  exit  ", "exit()"},
        {"exit now", "exit(now)"},
        {"exit!", "exit(!)"},
        {"EXIT", "default(EXIT)"},
        {"Exit", "default(Exit)"},
        {"?", "help()"},
        {"?toolchain_list", "help(toolchain_list)"},
        {"? nothing", "help(nothing)"},
        {"help  a  b ", "help(a  b)"},
        {"!ls", "default(!ls)"},
        {"-v", "default(-v)"},
        {"  foo   bar  ", "default(foo   bar)"},
        {"toolchain_list\t-h", "toolchain_list(-h)"},
        {"a_1", "a_1()"},
        {"a_1x", "default(a_1x)"},
        {"", "empty"},
        {" \t ", "empty"},
        {"caf\xC3\xA9", "default(caf\xC3\xA9)"},
        // Unicode white space and the separators \x1c to \x1f count as blanks at both ends.
        {"\u3000exit\u3000", "exit()"},
        {"\u00A0exit\u00A0", "exit()"},
        {"\x1c\x1d exit\x1e\x1f", "exit()"},
        {"\u202F\u205F\u1680exit\xC2\x85" "\u2028\u2029", "exit()"},
        {"help\u3000a b\u200A", "help(a b)"},
        {"\u3000\u00A0", "empty"},
        // A zero-width space is no white space.
        {"\u200Bexit", "default(\u200Bexit)"},
        {"exit\u200B", "exit(\u200B)"},
    };
    for (const auto& c : cases) {
        // A fresh recorder, so that a line that reaches nothing cannot pass on the text of the
        // case before.
        Recorder r;
        r.onecmd(c.line);
        EXPECT_EQ(r.seen, c.seen) << "line: '" << c.line << "'";
    }
}

TEST(Dispatch, AnswersTheHandlersResultAndRemembersTheLine) {
    Recorder r;
    EXPECT_EQ(r.onecmd(" exit 1 "), CommandResult(true));
    // The line is remembered without its outer blanks.
    EXPECT_EQ(r.lastcmd, "exit 1");
    EXPECT_EQ(r.onecmd("help"), CommandResult(false));
    r.onecmd("");
    EXPECT_EQ(r.lastcmd, "help") << "an empty line does not repeat or replace the last command";
    // No handler has this name, so the answer is that of default_.
    EXPECT_EQ(r.onecmd("nothing"), std::nullopt);
}
