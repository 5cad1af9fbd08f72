#pragma once
// Styled terminal output: inline markup ("[bold green]text[/]"), boxes and wrapped text.
// A Terminal decides once whether it talks to a real terminal; off a terminal it writes plain
// text without escape codes.
#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

struct Style {
    bool bold = false, dim = false, italic = false, underline = false;
    bool blink = false, reverse = false, strike = false;
    int fg = -1;  // SGR colour code (30-37, 90-97), -1 for the default
    int bg = -1;  // SGR colour code (40-47, 100-107), -1 for the default

    bool operator==(const Style&) const = default;
    // `spec` is a tag body such as "bold green" or "red on white"; false when a word is unknown.
    static bool parse(std::string_view spec, Style& out);
    // Applies `other` on top of this style.
    Style combined(const Style& other) const;
    std::string sgr() const;  // the escape sequence that switches this style on ("" for none)
};

struct Run {
    std::string text;
    Style style;
    bool operator==(const Run&) const = default;
};
using StyledText = std::vector<Run>;

// Markup: "[style words]" opens a style, "[/]" closes the last one, "[/words]" the last one with
// those words; "\[" is a literal "[". A bracket whose body is no known style stays as text.
StyledText parse_markup(std::string_view markup);
StyledText plain_text(std::string_view text, Style style = {});
// Adds text in a style, merging it into the last run when that has the same style.
void append(StyledText& out, std::string_view text, const Style& style = {});
std::string to_plain(const StyledText& text);
std::string to_ansi(const StyledText& text);

// Columns that a UTF-8 text takes on a terminal (wide characters and emoji count 2).
int display_width(std::string_view utf8);
int display_width(const StyledText& text);
// Greedy word wrap at `width` columns; "\n" breaks a line; words longer than a line are split.
std::vector<StyledText> wrap(const StyledText& text, int width);
// Pads with blanks on the right up to `width` columns.
StyledText pad_right(StyledText text, int width);

class Terminal {
public:
    using Writer = std::function<void(std::string_view)>;
    // The process's standard output.
    Terminal();
    // A terminal of given kind and width writing through `writer` (used by tests).
    Terminal(Writer writer, bool is_terminal, int width);

    bool is_terminal() const { return is_terminal_; }
    // Columns of the terminal; 80 when unknown.
    int width() const;

    // Renders markup and ends the line.
    void print(std::string_view markup);
    void print(const StyledText& text);
    // A box with a double-line border fitted around the text (at most the terminal width).
    void print_box(std::string_view markup);
    void write(std::string_view raw);
    std::string render(const StyledText& text) const;

    // A line kept at the bottom of a terminal (a live progress display): other output is written
    // above it and the line is drawn again below that output. Ignored off a terminal.
    void set_live_line(std::string rendered);
    // Leaves the live line on screen as an ordinary line.
    void end_live_line();
    // A terminal shows one live display at a time: false when another one holds it.
    bool claim_live_display();
    void release_live_display();

private:
    Writer writer_;
    bool is_terminal_;
    int fixed_width_;  // 0: ask the terminal each time
    std::string live_line_;
    std::atomic<bool> display_claimed_{false};
};

// The one writer on standard output that every part of the program shares.
Terminal& stdout_terminal();

namespace terminal_os {
// Platform side: prepares the console (UTF-8, escape codes), tells and measures it, writes to it.
void prepare_console();
bool stdout_is_terminal();
int stdout_columns();  // 0 when unknown
void write_stdout(std::string_view utf8);
}  // namespace terminal_os

}  // namespace platform
