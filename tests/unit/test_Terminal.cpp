/*
 * Checks how marked-up text becomes terminal output: parse_markup turns tags into styled text,
 * to_ansi and to_plain render it, wrap breaks it by display width, and print_box draws a border
 * around it. Terminal chooses between the two renderings by its tty flag and writes through a
 * callback, so the tests compare the exact bytes.
 */
#include "platform/Terminal.hpp"

#include <gtest/gtest.h>

using namespace platform;

namespace {

struct Captured {
    std::string out;
    Terminal terminal;
    // The callback holds `this`, so a copied or moved Captured would still write to the first
    // object's `out`.
    Captured(bool tty, int width)
        : terminal([this](std::string_view s) { out.append(s); }, tty, width) {}
};

}  // namespace

TEST(Markup, RendersOnTerminalAndPlainOffIt) {
    struct Case {
        std::string markup, ansi, plain;
    };
    // Each run of text carries its whole style and ends with a reset. In "[red]a[bold]b[/]c[/]", b
    // gets 1;31, and c gets 31 anew once bold is closed. A style left open is still reset at the
    // end of the text, and brackets that hold no known style, such as [INFO], stay as text.
    const Case cases[] = {
        {"plain", "plain", "plain"},
        {"[bold]B[/]", "\x1b[1mB\x1b[0m", "B"},
        {"[bold green]ok[/] done", "\x1b[1;32mok\x1b[0m done", "ok done"},
        {"[bold ]x[/]", "\x1b[1mx\x1b[0m", "x"},
        {"[red]a[bold]b[/]c[/]", "\x1b[31ma\x1b[0m\x1b[1;31mb\x1b[0m\x1b[31mc\x1b[0m", "abc"},
        {"[blue on white]x", "\x1b[34;47mx\x1b[0m", "x"},
        {"[bold]a[/bold]b", "\x1b[1ma\x1b[0mb", "ab"},
        {"\\[bold]literal", "[bold]literal", "[bold]literal"},
        {"[INFO] [1.2.3] [foo bar]", "[INFO] [1.2.3] [foo bar]", "[INFO] [1.2.3] [foo bar]"},
        {"[/] closes nothing", "[/] closes nothing", "[/] closes nothing"},
        {"a [\\] b", "a [\\] b", "a [\\] b"},
        {"[ unclosed", "[ unclosed", "[ unclosed"},
        {"\U0001F514 Note", "\U0001F514 Note", "\U0001F514 Note"},
    };
    for (const auto& c : cases) {
        auto text = parse_markup(c.markup);
        EXPECT_EQ(to_ansi(text), c.ansi) << c.markup;
        EXPECT_EQ(to_plain(text), c.plain) << c.markup;
    }
}

TEST(Markup, PrintUsesEscapeCodesOnlyOnATerminal) {
    Captured tty(true, 80), pipe(false, 80);
    tty.terminal.print("[bold]x[/]");
    pipe.terminal.print("[bold]x[/]");
    EXPECT_EQ(tty.out, "\x1b[1mx\x1b[0m\n");
    EXPECT_EQ(pipe.out, "x\n");
}

TEST(DisplayWidth, CountsWideCharactersTwice) {
    EXPECT_EQ(display_width("abc"), 3);
    EXPECT_EQ(display_width("\U0001F514"), 2);
    EXPECT_EQ(display_width("\u4E2D\u6587"), 4);
    EXPECT_EQ(display_width("\u2554\u2550"), 2);
    // The combining accent adds no column, so the two code points take one.
    EXPECT_EQ(display_width("e\u0301"), 1);
}

TEST(Wrap, BreaksAtBlanksAndSplitsLongWords) {
    struct Case {
        std::string text;
        int width;
        std::vector<std::string> lines;
    };
    // Width counts columns, not bytes or characters: two Chinese characters fill a width of 4.
    // "one two" fills 7 exactly, and the blank at the break is dropped. Empty text still gives one
    // empty line.
    const Case cases[] = {
        {"short", 10, {"short"}},
        {"one two three", 7, {"one two", "three"}},
        {"abcdefghij", 4, {"abcd", "efgh", "ij"}},
        {"a\nb", 10, {"a", "b"}},
        {"", 10, {""}},
        {"\u4E2D\u6587\u4E2D", 4, {"\u4E2D\u6587", "\u4E2D"}},
    };
    for (const auto& c : cases) {
        std::vector<std::string> got;
        for (const auto& line : wrap(plain_text(c.text), c.width)) got.push_back(to_plain(line));
        EXPECT_EQ(got, c.lines) << c.text;
    }
}

TEST(Box, FitsTheTextWithDoubleBorder) {
    Captured t(false, 80);
    t.terminal.print_box("[bold ]Available commands[/]");
    EXPECT_EQ(t.out,
              "╔════════════════════╗\n"
              "║ Available commands ║\n"
              "╚════════════════════╝\n");
}

TEST(Box, CountsEmojiAsTwoColumns) {
    Captured t(false, 80);
    // The bell takes 2 columns and " hi" takes 3; with a blank on each side the border is 7 long.
    t.terminal.print_box("\U0001F514 hi");
    EXPECT_EQ(t.out,
              "╔═══════╗\n"
              "║ \U0001F514 hi ║\n"
              "╚═══════╝\n");
}

TEST(Box, WrapsTextLongerThanTheTerminal) {
    // Of 14 columns, two borders and two blanks leave 10, which "alpha beta" fills exactly;
    // "gamma" is padded to the same width.
    Captured t(false, 14);
    t.terminal.print_box("alpha beta gamma");
    EXPECT_EQ(t.out,
              "╔════════════╗\n"
              "║ alpha beta ║\n"
              "║ gamma      ║\n"
              "╚════════════╝\n");
}

TEST(Box, BoldTextOnATerminalBorderUnstyled) {
    Captured t(true, 80);
    // The border is measured on the visible text: "Hi" and two blanks make 4, and the escape codes
    // count for nothing.
    t.terminal.print_box("[bold]Hi[/]");
    EXPECT_EQ(t.out, "╔════╗\n║ \x1b[1mHi\x1b[0m ║\n╚════╝\n");
}
