// Follows Python's argparse closely, down to its texts and layout, because users (and scripts)
// know its messages: classification of every word first, then options consumed left to right,
// then the required check, then the leftover words.
#include "platform/ArgParser.hpp"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <set>
#include <stdexcept>

#include "platform/ArgParserText.hpp"
#include "platform/PyRepr.hpp"
#include "platform/Terminal.hpp"
#include "platform/WhiteSpace.hpp"

namespace platform {
namespace {

// ---- Layout of usage and help, as argparse's HelpFormatter does it. ----

// Python's int() of an environment value: blanks around, a sign, digits with single "_".
int parse_columns(const char* env) {
    // Text that is no such number gives 0, as a negative one does, and formatter_width() takes 0
    // as unset: "1_20" gives 120, while "_80", "8__0" and "80x" give 0.
    std::string_view text = strip_white_space(env);
    bool negative = !text.empty() && text[0] == '-';
    if (!text.empty() && (text[0] == '-' || text[0] == '+')) text.remove_prefix(1);
    long long n = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const bool digit = text[i] >= '0' && text[i] <= '9';
        const bool joint = text[i] == '_' && i > 0 && i + 1 < text.size() && text[i - 1] != '_';
        if (!digit && !joint) return 0;
        // The cap keeps a long run of digits from overflowing; the loop goes on after it, so a bad
        // character further along still gives 0.
        if (digit) n = std::min(n * 10 + (text[i] - '0'), 1000000LL);
    }
    if (text.empty() || negative) return 0;
    return static_cast<int>(n);
}

// Columns available to the formatter: the terminal's width less two.
int formatter_width() {
    int columns = 0;
    if (const char* env = std::getenv("COLUMNS")) columns = parse_columns(env);
    if (columns <= 0) columns = terminal_os::stdout_columns();
    if (columns <= 0) columns = 80;
    // COLUMNS=80 leaves 78. COLUMNS=1 leaves -1, so the width may be negative and each user must
    // clamp it before casting to size_t.
    return columns - 2;
}

// The key under which ParsedArgs keeps the option. The long name wins when there is one: "-n,
// --dry-run" is kept as "dry_run".
std::string dest_of(const OptionSpec& o) {
    const std::string& name = o.long_name.empty() ? o.short_name : o.long_name;
    std::string dest = name.substr(name.find_first_not_of('-'));
    std::replace(dest.begin(), dest.end(), '-', '_');
    return dest;
}

std::string metavar_of(const OptionSpec& o) {
    if (o.metavar) return *o.metavar;
    std::string m = dest_of(o);
    std::transform(m.begin(), m.end(), m.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    return m;
}

// Short name first, an order that usage_part() relies on through front() and that messages show,
// as in "-o/--out". add_option() sees to it that the list is never empty.
std::vector<std::string> names_of(const OptionSpec& o) {
    std::vector<std::string> names;
    if (!o.short_name.empty()) names.push_back(o.short_name);
    if (!o.long_name.empty()) names.push_back(o.long_name);
    return names;
}

std::string join(const std::vector<std::string>& parts, std::string_view sep) {
    std::string out;
    for (size_t i = 0; i < parts.size(); ++i) out += (i ? std::string(sep) : "") + parts[i];
    return out;
}

std::string usage_part(const OptionSpec& o) {
    std::string part = names_of(o).front();
    if (o.takes_value) part += " " + metavar_of(o);
    return o.required ? part : "[" + part + "]";
}

bool is_open(char c) {
    return c == '[' || c == '(';
}
bool is_close(char c) {
    return c == ']' || c == ')';
}
bool is_blank(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// argparse's clean-up of blanks inside brackets, in its four passes: "[ x" and "x ]" lose the
// blank, an empty pair goes, and "(x)" without a "|" inside loses its parentheses.
std::string tidy_brackets(const std::string& in) {
    std::string a;
    for (size_t i = 0; i < in.size(); ++i) {
        a += in[i];
        if (is_open(in[i]) && i + 1 < in.size() && in[i + 1] == ' ') ++i;
    }
    std::string b;
    for (size_t i = 0; i < a.size(); ++i)
        if (!(a[i] == ' ' && i + 1 < a.size() && is_close(a[i + 1]))) b += a[i];
    std::string c;
    for (size_t i = 0; i < b.size(); ++i) {
        if (is_open(b[i])) {
            size_t j = i + 1;
            while (j < b.size() && b[j] == ' ') ++j;
            if (j < b.size() && is_close(b[j])) {
                i = j;
                continue;
            }
        }
        c += b[i];
    }
    std::string d;
    for (size_t i = 0; i < c.size(); ++i) {
        if (c[i] == '(') {
            // The pair closes at the last ")" before the next "|" or the end. In "(a | b)" no ")"
            // comes before the bar, so the pair stays; "(x)" becomes "x".
            const size_t bar = c.find('|', i + 1);
            const size_t end = bar == std::string::npos ? c.size() : bar;
            const size_t close = end > i + 1 ? c.rfind(')', end - 1) : std::string::npos;
            if (close != std::string::npos && close > i) {
                d.append(c, i + 1, close - i - 1);
                i = close;
                continue;
            }
        }
        d += c[i];
    }
    return d;
}

// Where a group opened at `p` ends: after the first run of `close` that a blank or the end
// follows, on the same line; npos when there is none.
size_t group_end(const std::string& t, size_t p, char close) {
    for (size_t e = p + 1; e < t.size(); ++e) {
        if (t[e] == '\n' || t[e] == '\r') return std::string::npos;
        if (t[e] != close) continue;
        // Taking the whole run keeps nested brackets together: "[-o [X]]" ends after both. A
        // bracket followed by other text, as the first in "[a]b]", doesn't end the group and the
        // search goes on.
        size_t f = e;
        while (f < t.size() && t[f] == close) ++f;
        if (f == t.size() || is_blank(t[f])) return f;
    }
    return std::string::npos;
}

// The options' part of the usage, with argparse's clean-up of blanks inside brackets.
std::string options_usage(const std::vector<OptionSpec>& options) {
    std::vector<std::string> parts;
    for (const auto& o : options)
        if (!o.hidden) parts.push_back(usage_part(o));
    std::string text = join(parts, " ");
    text = tidy_brackets(text);
    auto first = text.find_first_not_of(" \t\n\r\f\v");
    if (first == std::string::npos) return "";
    return text.substr(first, text.find_last_not_of(" \t\n\r\f\v") - first + 1);
}

// Bracketed groups stay whole; anything else breaks at its blanks.
std::vector<std::string> usage_pieces(const std::string& text) {
    // "[-h] [-o OUT] --in IN" gives "[-h]", "[-o OUT]", "--in" and "IN", so a required option and
    // its value may end up on different lines.
    std::vector<std::string> pieces;
    size_t p = 0;
    while (p < text.size()) {
        if (is_blank(text[p])) {
            ++p;
            continue;
        }
        size_t end = std::string::npos;
        if (text[p] == '(') end = group_end(text, p, ')');
        if (text[p] == '[') end = group_end(text, p, ']');
        // A bracket without a proper end is treated as plain text, so `end` always moves past `p`
        // and the loop finishes.
        if (end == std::string::npos) {
            end = p;
            while (end < text.size() && !is_blank(text[end])) ++end;
        }
        pieces.push_back(text.substr(p, end - p));
        p = end;
    }
    return pieces;
}

// Fills lines with pieces; the first line follows `prefix` when there is one.
std::vector<std::string> usage_lines(const std::vector<std::string>& pieces,
                                     const std::string& indent, const std::string* prefix,
                                     size_t text_width) {
    std::vector<std::string> lines, line;
    // Each piece adds its length plus one blank, but the first on a line has no blank before it;
    // starting one short evens this out. With an indent of 7, a 5-column piece brings `len` from 6
    // to 12.
    auto start_len = [&](size_t n) { return static_cast<long>(n) - 1; };
    long len = start_len(prefix ? argtext::length(*prefix) : indent.size());
    for (const auto& piece : pieces) {
        long plen = static_cast<long>(argtext::length(piece));
        if (len + 1 + plen > static_cast<long>(text_width) && !line.empty()) {
            lines.push_back(indent + join(line, " "));
            line.clear();
            len = start_len(indent.size());
        }
        line.push_back(piece);
        len += plen + 1;
    }
    if (!line.empty()) lines.push_back(indent + join(line, " "));
    if (prefix && !lines.empty()) lines[0] = lines[0].substr(indent.size());
    return lines;
}

std::string usage_text(const std::string& prog, const std::vector<OptionSpec>& options, int width) {
    const std::string prefix = "usage: ";
    std::string opts = options_usage(options);
    std::string usage = opts.empty() ? prog : prog + " " + opts;
    // A negative width cast to size_t would turn into a huge one and nothing would wrap.
    auto text_width = static_cast<size_t>(std::max(width, 0));
    if (argtext::length(prefix) + argtext::length(usage) <= text_width)
        return prefix + usage + "\n";

    auto pieces = usage_pieces(opts);
    std::vector<std::string> lines;
    // While "usage: " and the program name take at most three quarters of the width, the options
    // line up after the name; otherwise the name stands alone and they go below it, indented by 7.
    // At a width of 78 the limit is a 51-column name: 4 * 58 = 232 is within 234.
    if (4 * (argtext::length(prefix) + argtext::length(prog)) <= 3 * text_width) {
        std::string indent(argtext::length(prefix) + argtext::length(prog) + 1, ' ');
        pieces.insert(pieces.begin(), prog);
        lines = usage_lines(pieces, indent, &prefix, text_width);
    } else {
        lines = usage_lines(pieces, std::string(argtext::length(prefix), ' '), nullptr, text_width);
        lines.insert(lines.begin(), prog);
    }
    return prefix + join(lines, "\n") + "\n";
}

std::string invocation(const OptionSpec& o) {
    auto names = names_of(o);
    if (o.takes_value)
        for (auto& n : names) n += " " + metavar_of(o);
    return join(names, ", ");
}

// One entry of the options listing: names, then the help text from the help column on.
std::string help_entry(const OptionSpec& o, size_t help_position, int width) {
    const size_t indent = 2;
    std::string header = invocation(o);
    std::string pad(indent, ' ');
    auto help_width = static_cast<size_t>(std::max(width - static_cast<int>(help_position), 11));
    // Can't wrap below zero, as options_listing() hands over at least 4. At 24, names of up to 20
    // columns share the line with the help, which starts 2 + 20 + 2 columns in; longer ones push
    // it to the next line.
    size_t action_width = help_position - indent - 2;
    if (o.help.empty()) return pad + header + "\n";

    std::string entry;
    size_t first_indent = 0;
    if (argtext::length(header) <= action_width) {
        entry = pad + header + std::string(action_width - argtext::length(header), ' ') + "  ";
    } else {
        entry = pad + header + "\n";
        first_indent = help_position;
    }
    auto lines = argtext::wrap(o.help, help_width);
    if (lines.empty()) return entry.back() == '\n' ? entry : entry + "\n";
    entry += std::string(first_indent, ' ') + lines[0] + "\n";
    for (size_t i = 1; i < lines.size(); ++i)
        entry += std::string(help_position, ' ') + lines[i] + "\n";
    return entry;
}

std::string options_listing(const std::vector<OptionSpec>& options, int width) {
    size_t longest = 0;
    for (const auto& o : options)
        if (!o.hidden) longest = std::max(longest, argtext::length(invocation(o)) + 2);
    // The help column follows the longest shown invocation but stops at 24, or sooner on a narrow
    // terminal. With "-h, --help" as the longest, its 10 columns give 12 with the indent and a
    // help column of 14.
    auto max_help_position = static_cast<size_t>(std::min(24, std::max(width - 20, 4)));
    size_t help_position = std::min(longest + 2, max_help_position);
    std::string text;
    for (const auto& o : options)
        if (!o.hidden) text += help_entry(o, help_position, width);
    return text;
}

std::string description_text(const std::string& description, int width) {
    auto lines = argtext::wrap(description, static_cast<size_t>(std::max(width, 11)));
    return lines.empty() ? "" : join(lines, "\n") + "\n\n";
}

// ---- Parsing. ----

struct ParseError {
    std::string message;
};
// Thrown by take() to leave the parse at once, so that -h works even when required options are
// missing or unknown words came before it.
struct HelpRequested {};

// What one word names: an option (`option` < 0 for an unknown one) and a value joined to it.
struct OptionWord {
    int option = -1;
    std::string name;
    // An empty text differs from none: "--out=" joins "" as the value, while "--out" takes the
    // next word.
    std::optional<std::string> joined;
};

// Good for one parse() call, which moves its result out. Both vectors are held by reference and
// must outlive it.
class Parsing {
public:
    Parsing(const std::vector<OptionSpec>& options, const std::vector<std::string>& words)
        : options_(options), words_(words) {
        for (size_t i = 0; i < options.size(); ++i)
            for (const auto& n : names_of(options[i])) {
                names_.emplace_back(n, static_cast<int>(i));
                // Once an option such as "-1" exists, a word like "-5" can no longer pass as a
                // plain value.
                if (argtext::looks_negative_number(n)) negative_like_options_ = true;
            }
    }

    ParsedArgs parse() {
        // Throws for an ambiguous option anywhere before "--", even if -h precedes it.
        classify_all();
        set_defaults();
        consume_all();
        check_required();
        if (!extras_.empty()) throw ParseError{"unrecognized arguments: " + join(extras_, " ")};
        return std::move(args_);
    }

private:
    std::optional<int> exact(const std::string& name) const {
        for (const auto& [n, i] : names_)
            if (n == name) return i;
        return std::nullopt;
    }

    std::vector<OptionWord> prefix_matches(const std::string& w) const {
        std::vector<OptionWord> found;
        // With two dashes the part before "=" may be cut short: "--verb=3" finds "--verbose" with
        // "3" joined. classify() has made sure that `w` has a second character.
        if (w[1] == '-') {
            auto eq = w.find('=');
            std::string prefix = w.substr(0, eq);
            std::optional<std::string> joined;
            if (eq != std::string::npos) joined = w.substr(eq + 1);
            for (const auto& [n, i] : names_)
                if (n.starts_with(prefix)) found.push_back({i, n, joined});
            return found;
        }
        // With one dash, "-ofile" means "-o" with "file" joined, while "-out" also finds a
        // single-dash name such as "-output".
        for (const auto& [n, i] : names_) {
            if (n == w.substr(0, 2))
                found.push_back({i, n, w.substr(2)});
            else if (n.starts_with(w))
                found.push_back({i, n, std::nullopt});
        }
        return found;
    }

    // The option a word names, or nothing for a plain word.
    std::optional<OptionWord> classify(const std::string& w) const {
        if (w.empty() || w[0] != '-') return std::nullopt;
        // A full name must be tried before prefixes, or "--out" would be ambiguous beside
        // "--output".
        if (auto i = exact(w)) return OptionWord{*i, w, std::nullopt};
        if (w.size() == 1) return std::nullopt;
        // Only a full name before "=" is settled here; "-o=x" thus joins "x", where
        // prefix_matches() would join "=x".
        if (auto eq = w.find('='); eq != std::string::npos) {
            std::string name = w.substr(0, eq);
            if (auto i = exact(name)) return OptionWord{*i, name, w.substr(eq + 1)};
        }
        auto matches = prefix_matches(w);
        if (matches.size() > 1) {
            std::vector<std::string> names;
            for (const auto& m : matches) names.push_back(m.name);
            throw ParseError{"ambiguous option: " + w + " could match " + join(names, ", ")};
        }
        if (matches.size() == 1) return matches[0];
        // From here on nothing matched: a negative number or a word with a blank in it can be a
        // value; the rest counts as an unknown option, which consume_option() puts among the
        // leftovers.
        if (argtext::looks_negative_number(w) && !negative_like_options_) return std::nullopt;
        if (w.find(' ') != std::string::npos) return std::nullopt;
        return OptionWord{-1, w, std::nullopt};
    }

    // Every word is classified before any is consumed; after "--" all are plain words.
    void classify_all() {
        kinds_.assign(words_.size(), 'A');
        classified_.resize(words_.size());
        for (size_t i = 0; i < words_.size(); ++i) {
            if (words_[i] == "--") {
                // The break leaves the words after it at 'A'. As "--" isn't 'A' itself, an option
                // right before it gets no value: "-o -- x" fails with "expected one argument".
                kinds_[i] = '-';
                break;
            }
            classified_[i] = classify(words_[i]);
            if (classified_[i]) kinds_[i] = 'O';
        }
    }

    void set_defaults() {
        for (size_t i = 1; i < options_.size(); ++i) {  // -h/--help has no field
            const OptionSpec& o = options_[i];
            if (o.takes_value)
                args_.values[dest_of(o)] = o.default_value;
            else
                args_.flags[dest_of(o)] = false;
        }
    }

    void consume_all() {
        // No positional arguments exist, so plain words not taken by an option, and "--" itself,
        // end up in `extras_` and fail the parse.
        size_t i = 0;
        while (i < words_.size()) {
            if (kinds_[i] == 'O')
                i = consume_option(i);
            else
                extras_.push_back(words_[i++]);
        }
    }

    ParseError argument_error(int option, const std::string& message) const {
        return {"argument " + join(names_of(options_[option]), "/") + ": " + message};
    }

    // Consumes the option at `start` (and the flags combined with it, as in "-sd") and its value;
    // answers the index of the next word.
    size_t consume_option(size_t start) {
        OptionWord w = *classified_[start];
        if (w.option < 0) {
            extras_.push_back(words_[start]);
            return start + 1;
        }
        // Options are gathered first and applied after the whole word has passed, so "-hz" with no
        // -z is an error rather than a call for help.
        std::vector<std::pair<int, std::optional<std::string>>> taken;
        size_t stop = start + 1;
        while (true) {
            const OptionSpec& o = options_[w.option];
            // A flag with text joined hands that text on as further short options. With flags -s
            // and -d and a value option -o, "-sdo f" goes from "-s" with "do" to "-d" with "o" to
            // "-o", which takes "f"; "-sofile" ends with "file" joined to "-o".
            if (w.joined && !o.takes_value) {
                if (w.name[1] == '-' || w.joined->empty())
                    throw argument_error(
                        w.option, "ignored explicit argument " + py_repr(*w.joined));
                taken.push_back({w.option, std::nullopt});
                std::string next = "-" + w.joined->substr(0, 1);
                auto i = exact(next);
                if (!i)
                    throw argument_error(
                        w.option, "ignored explicit argument " + py_repr(*w.joined));
                std::string rest = w.joined->substr(1);
                w = {*i, next, rest.empty() ? std::nullopt : std::optional(rest)};
                continue;
            }
            if (w.joined || !o.takes_value) {
                taken.push_back({w.option, w.joined});
                break;
            }
            // Only a word classed 'A' can be a value, so "-o --other" fails; a value that looks
            // like an option has to be joined, as in "--out=-x".
            if (stop >= words_.size() || kinds_[stop] != 'A')
                throw argument_error(w.option, "expected one argument");
            taken.push_back({w.option, words_[stop++]});
            break;
        }
        for (const auto& [option, value] : taken) take(option, value);
        return stop;
    }

    void take(int option, const std::optional<std::string>& value) {
        if (option == 0) throw HelpRequested{};
        const OptionSpec& o = options_[option];
        // Giving an option twice is allowed and the last value stays: "-o a -o b" leaves "b".
        seen_.insert(option);
        if (o.takes_value)
            args_.values[dest_of(o)] = value;
        else
            args_.flags[dest_of(o)] = true;
    }

    void check_required() const {
        std::vector<std::string> missing;
        // Being given is what counts: a required option with a default value still has to be among
        // the words.
        for (size_t i = 0; i < options_.size(); ++i)
            if (options_[i].required && !seen_.contains(static_cast<int>(i)))
                missing.push_back(join(names_of(options_[i]), "/"));
        if (!missing.empty())
            throw ParseError{"the following arguments are required: " + join(missing, ", ")};
    }

    const std::vector<OptionSpec>& options_;
    const std::vector<std::string>& words_;
    std::vector<std::pair<std::string, int>> names_;  // every option name, in declaration order
    bool negative_like_options_ = false;
    std::vector<char> kinds_;  // per word: 'O' option, 'A' plain word, '-' the "--"
    std::vector<std::optional<OptionWord>> classified_;
    std::vector<std::string> extras_;
    std::set<int> seen_;
    ParsedArgs args_;
};

// An empty name passes because an option may have just one. Otherwise two characters are needed,
// as consume_option() reads name[1] and a lone "-" is always a plain word.
void check_name(const std::string& name) {
    if (!name.empty() && (name.size() < 2 || name[0] != '-'))
        throw std::invalid_argument("invalid option name: " + name);
}

}  // namespace

// `dest` is the form dest_of() makes, such as "dry_run"; an unknown one answers false.
bool ParsedArgs::flag(const std::string& dest) const {
    auto it = flags.find(dest);
    return it != flags.end() && it->second;
}

// None both for an unknown `dest` and for an option neither given nor having a default.
std::optional<std::string> ParsedArgs::value(const std::string& dest) const {
    auto it = values.find(dest);
    return it == values.end() ? std::nullopt : it->second;
}

ArgParser::ArgParser(std::string prog, std::string description)
    : prog_(std::move(prog)), description_(std::move(description)) {
    // Must stay the first option added: set_defaults() skips index 0 and take() treats it as the
    // call for help.
    add_flag("-h", "--help", "show this help message and exit");
}

ArgParser& ArgParser::add_option(OptionSpec spec) {
    if (spec.short_name.empty() && spec.long_name.empty())
        throw std::invalid_argument("an option needs a name");
    check_name(spec.short_name);
    check_name(spec.long_name);
    // names_of() leaves out empty names, so two options without a short name don't clash. The
    // checks come before the push, so a refused option leaves the parser as it was.
    for (const auto& o : options_)
        for (const auto& n : names_of(o))
            if (n == spec.short_name || n == spec.long_name)
                throw std::invalid_argument("option name already taken: " + n);
    options_.push_back(std::move(spec));
    return *this;
}

ArgParser& ArgParser::add_flag(std::string s, std::string l, std::string help, bool hidden) {
    OptionSpec spec;
    spec.short_name = std::move(s);
    spec.long_name = std::move(l);
    spec.help = std::move(help);
    spec.hidden = hidden;
    return add_option(std::move(spec));
}

ParseResult ArgParser::parse(const std::vector<std::string>& words) const {
    return parse(words, std::cout, std::cerr);
}

ParseResult ArgParser::parse(const std::vector<std::string>& words, std::ostream& out,
                             std::ostream& err) const {
    // Arguments with 0 on success, none with 0 after help, none with 2 after an error, which lets
    // the caller tell help from failure.
    try {
        return {Parsing(options_, words).parse(), 0};
    } catch (const HelpRequested&) {
        out << format_help() << std::flush;
        return {std::nullopt, 0};
    } catch (const ParseError& e) {
        err << format_usage() << prog_ << ": error: " << e.message << "\n" << std::flush;
        return {std::nullopt, 2};
    }
}

std::string ArgParser::format_usage() const {
    return usage_text(prog_, options_, formatter_width());
}

std::string ArgParser::format_help() const {
    int width = formatter_width();
    return usage_text(prog_, options_, width) + "\n" + description_text(description_, width) +
           "options:\n" + options_listing(options_, width);
}

}  // namespace platform
