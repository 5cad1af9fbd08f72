#pragma once
// An option parser with the usual argparse conventions and texts: short and long options, flags,
// required and hidden options, unique prefixes of long options, values joined or as the next
// word, combined short flags, automatic -h/--help. It never ends the process: it answers what
// happened. Usage and help are laid out for the width in COLUMNS (else the terminal's, else 80).
#include <iosfwd>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace platform {

struct OptionSpec {
    std::string short_name;  // "-v", or empty
    std::string long_name;   // "--version", or empty
    bool takes_value = false;
    bool required = false;
    bool hidden = false;                 // accepted, but in neither usage nor help
    std::optional<std::string> metavar;  // value name; default: the long name upper-cased
    std::string help;                    // shown as given; empty: the entry has no help text
    std::optional<std::string> default_value;
};

class ParsedArgs {
public:
    // `dest` is the long name without dashes ("show_log"); inner dashes become "_".
    bool flag(const std::string& dest) const;
    std::optional<std::string> value(const std::string& dest) const;

    std::map<std::string, bool> flags;
    std::map<std::string, std::optional<std::string>> values;
};

struct ParseResult {
    std::optional<ParsedArgs> args;  // set when parsing succeeded
    int exit_status = 0;             // without args: 0 after help, 2 after an error
};

class ArgParser {
public:
    ArgParser(std::string prog, std::string description);

    // Throws std::invalid_argument for a spec without names, a name not starting with "-", or a
    // name already taken.
    ArgParser& add_option(OptionSpec spec);
    ArgParser& add_flag(std::string short_name, std::string long_name, std::string help,
                        bool hidden = false);

    // Help goes to `out`; usage and error lines go to `err`.
    ParseResult parse(const std::vector<std::string>& words, std::ostream& out,
                      std::ostream& err) const;
    ParseResult parse(const std::vector<std::string>& words) const;  // std::cout, std::cerr

    std::string format_usage() const;  // "usage: prog [-h] ...\n"
    std::string format_help() const;

private:
    std::string prog_;
    std::string description_;
    std::vector<OptionSpec> options_;  // -h/--help first
};

}  // namespace platform
