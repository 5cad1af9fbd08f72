/*
 * Parses markup into runs of styled text, measures and wraps them by display columns, and writes
 * them out with or without escape codes. Text is built through append, which keeps neighbouring
 * runs of one style merged; wrap takes the runs apart into single characters and joins them again
 * the same way. Printing goes through render and then write, where one mutex shared by all
 * terminals guards the live line and the order of output. A live line is erased before other
 * output and drawn again after it.
 */
#include "platform/Terminal.hpp"

#include <utf8proc.h>

#include <array>
#include <cstdlib>
#include <mutex>
#include <sstream>

namespace platform {
namespace {

struct ColourName {
    std::string_view name;
    int code;  // offset from 30 (normal) or 90 (bright)
};
constexpr std::array<ColourName, 8> kColours{{{"black", 0},
                                              {"red", 1},
                                              {"green", 2},
                                              {"yellow", 3},
                                              {"blue", 4},
                                              {"magenta", 5},
                                              {"cyan", 6},
                                              {"white", 7}}};

// Foreground SGR code of a colour word, -1 when unknown, 39 for "default".
int colour_code(std::string_view word) {
    if (word == "default") return 39;
    // "bright_red" loses its 7-character prefix and gives 90 + 1 = 91, while "red" gives 31.
    // "bright_default" is unknown, since "default" is compared before the prefix is cut.
    bool bright = word.starts_with("bright_");
    if (bright) word.remove_prefix(7);
    for (const auto& c : kColours)
        if (c.name == word) return (bright ? 90 : 30) + c.code;
    return -1;
}

bool set_attribute(std::string_view word, bool on, Style& s) {
    // Pointers to members let several spellings switch the same flag, and let `on` serve both
    // "bold" and "not bold".
    static const std::array<std::pair<std::string_view, bool Style::*>, 14> attrs{{
        {"bold", &Style::bold},
        {"b", &Style::bold},
        {"dim", &Style::dim},
        {"d", &Style::dim},
        {"italic", &Style::italic},
        {"i", &Style::italic},
        {"underline", &Style::underline},
        {"u", &Style::underline},
        {"blink", &Style::blink},
        {"reverse", &Style::reverse},
        {"r", &Style::reverse},
        {"strike", &Style::strike},
        {"s", &Style::strike},
        {"strikethrough", &Style::strike},
    }};
    for (const auto& [name, member] : attrs)
        if (name == word) {
            s.*member = on;
            return true;
        }
    return false;
}

std::vector<std::string_view> split_words(std::string_view s) {
    // The words are views into `s` and must not outlive it. Only blanks separate them, so a tab is
    // part of a word.
    std::vector<std::string_view> words;
    size_t i = 0;
    while (i < s.size()) {
        while (i < s.size() && s[i] == ' ') ++i;
        size_t j = i;
        while (j < s.size() && s[j] != ' ') ++j;
        if (j > i) words.push_back(s.substr(i, j - i));
        i = j;
    }
    return words;
}

// Length in bytes of the UTF-8 sequence that starts with `lead`.
size_t utf8_length(unsigned char lead) {
    // The high bits of the lead byte give the length: 0xE2 >> 4 is 0xE, so 3 bytes. A stray
    // continuation byte or an invalid lead counts as 1, which keeps the callers' loops moving;
    // they also cut the length to the bytes that are left.
    if (lead < 0x80) return 1;
    if ((lead >> 5) == 0x6) return 2;
    if ((lead >> 4) == 0xE) return 3;
    if ((lead >> 3) == 0x1E) return 4;
    return 1;
}

int codepoint_width(std::string_view ch) {
    utf8proc_int32_t cp = 0;
    auto n = utf8proc_iterate(reinterpret_cast<const utf8proc_uint8_t*>(ch.data()),
                              static_cast<utf8proc_ssize_t>(ch.size()), &cp);
    // Bytes that do not decode count one column. Control characters below 0x20, "\n" among them,
    // count none.
    if (n <= 0) return 1;
    if (cp < 0x20) return 0;
    return utf8proc_charwidth(cp);
}

// One character with its columns. `ch` and `style` point into the StyledText it came from, which
// must stay alive and unchanged while atoms are in use.
struct Atom {
    std::string_view ch;
    const Style* style;
    int width;
};

std::vector<Atom> atoms_of(const StyledText& text) {
    std::vector<Atom> atoms;
    for (const auto& run : text) {
        std::string_view s = run.text;
        for (size_t i = 0; i < s.size();) {
            size_t n = std::min(utf8_length(static_cast<unsigned char>(s[i])), s.size() - i);
            auto ch = s.substr(i, n);
            atoms.push_back({ch, &run.style, codepoint_width(ch)});
            i += n;
        }
    }
    return atoms;
}

// Rebuilds the half-open range [from, to); append merges the characters of one style back into a
// single run.
StyledText from_atoms(const std::vector<Atom>& atoms, size_t from, size_t to) {
    StyledText out;
    for (size_t i = from; i < to; ++i) append(out, atoms[i].ch, *atoms[i].style);
    return out;
}

}  // namespace

bool Style::parse(std::string_view spec, Style& out) {
    // Work on a copy, so that `out` is untouched when a later word turns out to be unknown.
    Style s = out;
    auto words = split_words(spec);
    if (words.empty()) return false;
    for (size_t i = 0; i < words.size(); ++i) {
        auto w = words[i];
        // Background codes lie 10 above the foreground ones: "bold red on white" sets bold, fg 31
        // and bg 37 + 10 = 47. An "on" or "not" without a word after it falls through to the
        // lookups below and fails there.
        if (w == "on" && i + 1 < words.size()) {
            int c = colour_code(words[++i]);
            if (c < 0) return false;
            s.bg = c + 10;
        } else if (w == "not" && i + 1 < words.size()) {
            if (!set_attribute(words[++i], false, s)) return false;
        } else if (!set_attribute(w, true, s)) {
            int c = colour_code(w);
            if (c < 0) return false;
            s.fg = c;
        }
    }
    out = s;
    return true;
}

Style Style::combined(const Style& o) const {
    Style s = *this;
    s.bold |= o.bold;
    s.dim |= o.dim;
    s.italic |= o.italic;
    s.underline |= o.underline;
    s.blink |= o.blink;
    s.reverse |= o.reverse;
    s.strike |= o.strike;
    // -1 means that no colour was given, so the one below shows through. "default" is 39 (49 as a
    // background) and does replace it.
    if (o.fg >= 0) s.fg = o.fg;
    if (o.bg >= 0) s.bg = o.bg;
    return s;
}

// Joins the codes with semicolons: bold with fg 32 gives "\x1b[1;32m".
std::string Style::sgr() const {
    std::string codes;
    auto add = [&codes](int c) {
        if (!codes.empty()) codes += ';';
        codes += std::to_string(c);
    };
    if (bold) add(1);
    if (dim) add(2);
    if (italic) add(3);
    if (underline) add(4);
    if (blink) add(5);
    if (reverse) add(7);
    if (strike) add(9);
    if (fg >= 0) add(fg);
    if (bg >= 0) add(bg);
    return codes.empty() ? std::string() : "\x1b[" + codes + "m";
}

StyledText parse_markup(std::string_view m) {
    // `style` is already combined with every style open below it, so closing a tag only has to
    // drop entries to get the earlier style back.
    struct Open {
        std::string body;
        Style style;
    };
    std::vector<Open> stack;
    auto current = [&stack] { return stack.empty() ? Style{} : stack.back().style; };
    StyledText out;
    std::string literal;
    // Emits the collected text in the current style, so it has to run before each change of the
    // stack.
    auto flush = [&] {
        append(out, literal, current());
        literal.clear();
    };
    for (size_t i = 0; i < m.size(); ++i) {
        char c = m[i];
        if (c == '\\' && i + 1 < m.size() && m[i + 1] == '[') {
            literal += '[';
            ++i;
            continue;
        }
        if (c != '[') {
            literal += c;
            continue;
        }
        // Looks for either bracket: when another "[" comes before the "]", this one is plain text
        // and the later one gets its own chance to open a tag.
        size_t close = m.find_first_of("[]", i + 1);
        if (close == std::string_view::npos || m[close] != ']') {
            literal += c;
            continue;
        }
        std::string_view body = m.substr(i + 1, close - i - 1);
        if (body.starts_with('/')) {
            auto name = body.substr(1);
            // "[/]" stops at the innermost entry; a name searches outwards for exactly the same
            // body. With no match, or nothing open, the bracket stays as text.
            auto it = stack.rbegin();
            if (!name.empty())
                while (it != stack.rend() && it->body != name) ++it;
            if (it == stack.rend()) {
                literal += c;
                continue;
            }
            flush();
            // Drops the matched entry and all opened after it: in "[bold]a[red]b[/bold]c" both
            // styles end before "c". The base of the next reverse iterator is the forward position
            // of the match itself.
            stack.erase(std::next(it).base(), stack.end());
        } else {
            Style s;
            if (!Style::parse(body, s)) {
                literal += c;
                continue;
            }
            flush();
            stack.push_back({std::string(body), current().combined(s)});
        }
        // The loop's own ++i then steps past the "]". Tags still open at the end need no closing,
        // as the last flush uses their style.
        i = close;
    }
    flush();
    return out;
}

void append(StyledText& out, std::string_view text, const Style& style) {
    if (text.empty()) return;
    if (!out.empty() && out.back().style == style)
        out.back().text.append(text);
    else
        out.push_back({std::string(text), style});
}

StyledText plain_text(std::string_view text, Style style) {
    StyledText out;
    append(out, text, style);
    return out;
}

std::string to_plain(const StyledText& text) {
    std::string s;
    for (const auto& r : text) s += r.text;
    return s;
}

std::string to_ansi(const StyledText& text) {
    std::string s;
    for (const auto& r : text) {
        auto on = r.style.sgr();
        if (on.empty()) {
            s += r.text;
        } else {
            s += on;
            s += r.text;
            // Each styled run ends with a reset, so the next starts from no style and nothing
            // leaks into later output.
            s += "\x1b[0m";
        }
    }
    return s;
}

int display_width(std::string_view utf8) {
    int w = 0;
    for (size_t i = 0; i < utf8.size();) {
        size_t n = std::min(utf8_length(static_cast<unsigned char>(utf8[i])), utf8.size() - i);
        w += codepoint_width(utf8.substr(i, n));
        i += n;
    }
    return w;
}

int display_width(const StyledText& text) {
    int w = 0;
    for (const auto& r : text) w += display_width(r.text);
    return w;
}

// Walks the text one line per pass, from `i`. Width 8 turns "hello big world" into "hello", "big"
// and "world": the first pass stops after "hello bi" and goes back to the blank. An empty text
// gives one empty line, and a final "\n" adds an empty line after it.
std::vector<StyledText> wrap(const StyledText& text, int width) {
    width = std::max(width, 1);
    auto atoms = atoms_of(text);
    std::vector<StyledText> lines;
    size_t i = 0;
    while (true) {
        // One line: take words while they fit; a word wider than the line is cut.
        size_t start = i, end = i, last_break = i;
        int w = 0;
        bool hard_break = false;
        while (end < atoms.size()) {
            const auto& a = atoms[end];
            if (a.ch == "\n") {
                hard_break = true;
                break;
            }
            if (w + a.width > width) break;
            w += a.width;
            ++end;
            if (a.ch == " ") last_break = end;
        }
        size_t next = end;
        // The line stopped inside a word that began after a blank, so the whole word moves to the
        // next line. Without such a blank the word is cut at `end`.
        if (!hard_break && end < atoms.size() && atoms[end].ch != " " && last_break > start) {
            end = next = last_break;  // break after the last blank of the line
        }
        // Trailing blanks go only where the text was wrapped; those before a "\n" or at the end of
        // the text stay.
        size_t trim = end;
        while (trim > start && atoms[trim - 1].ch == " " && !hard_break && next < atoms.size())
            --trim;
        lines.push_back(from_atoms(atoms, start, trim));
        if (hard_break) {
            i = next + 1;
            continue;
        }
        if (next >= atoms.size()) break;
        while (next < atoms.size() && atoms[next].ch == " ") ++next;
        // Without this step `i` would not move and the loop would not end.
        if (next == start) ++next;  // a single character wider than the line
        i = next;
        if (i >= atoms.size()) break;
    }
    return lines;
}

StyledText pad_right(StyledText text, int width) {
    int w = display_width(text);
    // The blanks form an unstyled run of their own, so a background or underline does not stretch
    // into the padding. Text that is already wide enough comes back unchanged.
    if (w < width) text.push_back({std::string(static_cast<size_t>(width - w), ' '), Style{}});
    return text;
}

Terminal::Terminal()
    : writer_(terminal_os::write_stdout),
      is_terminal_(terminal_os::stdout_is_terminal()),
      fixed_width_(0) {}

Terminal::Terminal(Writer writer, bool is_terminal, int width)
    : writer_(std::move(writer)), is_terminal_(is_terminal), fixed_width_(width) {}

int Terminal::width() const {
    // The first positive value wins: the fixed width, COLUMNS, then the system's answer. atoi
    // gives 0 for text that is no number, which moves on to the next source.
    if (fixed_width_ > 0) return fixed_width_;
    if (const char* env = std::getenv("COLUMNS")) {
        int n = std::atoi(env);
        if (n > 0) return n;
    }
    int cols = is_terminal_ ? terminal_os::stdout_columns() : 0;
    return cols > 0 ? cols : 80;
}

std::string Terminal::render(const StyledText& text) const {
    return is_terminal_ ? to_ansi(text) : to_plain(text);
}

namespace {
std::mutex g_write_mutex;  // lines from a worker's progress display and the loop stay whole
// Returns to the first column and erases the whole line.
constexpr std::string_view kClearLine = "\r\x1b[2K";
}  // namespace

// While a live line is shown, `raw` should end with a newline, as print and print_box make it: the
// live line follows directly, and the next write erases that whole screen line. The writer runs
// under the mutex, so it must not print through a Terminal itself.
void Terminal::write(std::string_view raw) {
    std::lock_guard lock(g_write_mutex);
    if (live_line_.empty()) {
        writer_(raw);
        return;
    }
    std::string out(kClearLine);
    out.append(raw);
    out.append(live_line_);
    writer_(out);
}

// An empty string erases the line and lets later writes pass straight through.
void Terminal::set_live_line(std::string rendered) {
    if (!is_terminal_) return;
    std::lock_guard lock(g_write_mutex);
    live_line_ = std::move(rendered);
    writer_(std::string(kClearLine) + live_line_);
}

void Terminal::end_live_line() {
    std::lock_guard lock(g_write_mutex);
    if (live_line_.empty()) return;
    live_line_.clear();
    writer_("\n");
}

bool Terminal::claim_live_display() {
    // The exchange returns the previous value, so only the caller that found it false gets the
    // display.
    return !display_claimed_.exchange(true);
}

void Terminal::release_live_display() {
    display_claimed_ = false;
}

void Terminal::print(std::string_view markup) {
    print(parse_markup(markup));
}

void Terminal::print(const StyledText& text) {
    write(render(text) + "\n");
}

void Terminal::print_box(std::string_view markup) {
    auto text = parse_markup(markup);
    int text_width = 0;
    // So large a width in effect breaks only at "\n", which yields the longest line as written.
    for (const auto& line : wrap(text, 1 << 20))
        text_width = std::max(text_width, display_width(line));
    // The 4 columns are two borders and a blank inside each. Text 10 wide on 80 columns gives box
    // 14, inner 10 and a bar of 12; on 12 columns inner is 8 and the text wraps.
    int box = std::min(text_width + 4, width());
    int inner = std::max(box - 4, 1);
    std::string bar;
    for (int i = 0; i < inner + 2; ++i) bar += "═";
    std::string out = "╔" + bar + "╗\n";
    for (const auto& line : wrap(text, inner))
        out += "║ " + render(pad_right(line, inner)) + " ║\n";
    out += "╚" + bar + "╝\n";
    // One write for the whole box keeps other threads' output and the live line out of it.
    write(out);
}

Terminal& stdout_terminal() {
    // The static's initialiser runs once even when threads race here, and prepares the console
    // before the constructor asks about it.
    static Terminal* t = [] {
        terminal_os::prepare_console();
        return new Terminal();  // never destroyed: workers may still print at exit
    }();
    return *t;
}

}  // namespace platform
