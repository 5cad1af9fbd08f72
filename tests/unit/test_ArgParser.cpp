/*
 * Drives ArgParser with three parser shapes and compares exit status, parsed record and the text
 * on both streams with fixed expectations. Each row of kCases names a shape, a width and the
 * words; the table test sets COLUMNS, builds a parser, parses, and renders the record as one line
 * of text. COLUMNS belongs to the whole process and keeps its value from one test to the next, so
 * a test that compares wrapped text has to set it first. The other tests cover direct calls for
 * usage and help, unusable widths, a joined "--" and refused option names.
 */
#include "platform/ArgParser.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <sstream>
#include <stdexcept>

#include "platform/Terminal.hpp"

using platform::ArgParser;
using platform::OptionSpec;
using platform::ParsedArgs;

// Expected texts are argparse's own output (Python 3.11) for parsers of the same shape.

namespace {

// Program has hidden options, Launch a required option and one with a default, Overlap two names
// that compete for the same prefixes. The table stores the shape and not a parser, so each row
// parses with a new one and nothing carries over.
enum Shape { Program, Launch, Overlap };

// The order of the add calls shows in the results: usage, help and the "could match" messages list
// the options in it. -h/--help is not added here although the help texts show it, because
// ArgParser brings it along.
ArgParser make_parser(Shape shape) {
    switch (shape) {
        case Program: {
            ArgParser p("velskyutil", "Velskyutil Manager");
            p.add_flag("-s", "--show_log", "display detailed log information");
            // A hidden option is missing from usage and help but still takes part in matching.
            // That is why --de is ambiguous between --debug and --default_cmd, although a user
            // sees only the second, and --deb is needed to reach this one.
            p.add_flag("-d", "--debug", "", /*hidden=*/true);
            // An empty metavar is not the same as none: without one, the name in capitals is
            // shown, as CMD_FILE is for --cmd_file. Here usage prints a bare [--default_cmd], and
            // a blank stays behind the name in the help, visible at the line's end when the help
            // text moves to its own line at 30 columns.
            p.add_option({.long_name = "--default_cmd",
                          .takes_value = true,
                          .metavar = "",
                          .help = "execute multiple commands at once."});
            // With no default the record holds "none" until the option is given; --work is enough
            // to reach it because no other name here starts that way.
            p.add_option({.long_name = "--workspace", .takes_value = true, .hidden = true});
            return p;
        }
        case Launch: {
            ArgParser p("toolchain_launch", "Launch the installed toolchain");
            // A required option stands in the usage without brackets, and its absence is reported
            // under both names, as -v/--version.
            p.add_option({.short_name = "-v",
                          .long_name = "--version",
                          .takes_value = true,
                          .required = true,
                          .help = "Version of the toolchain to launch"});
            // The default is an empty text, so the record shows cmd_file='' where default_cmd,
            // which has no default, shows none. The record cannot tell a --cmd_file left out from
            // one given as empty.
            p.add_option({.short_name = "-f",
                          .long_name = "--cmd_file",
                          .takes_value = true,
                          .help = "List of commands to execute at launch",
                          .default_value = ""});
            p.add_flag("-n", "--no_popup", "No pop-up window");
            return p;
        }
        case Overlap: {
            // Names where one is the beginning of the other, and help texts long enough to wrap.
            ArgParser p("overlap",
                        "Options that share a beginning; their help texts show how self-wrapping "
                        "text breaks at hyphens, at em-dashes--like this one--and inside overlong "
                        "words.");
            // An exact name beats a prefix, so --cmd x sets cmd without being ambiguous; --cmd_
            // fits only the longer name, and --cm fits both and is an error.
            p.add_option({.long_name = "--cmd",
                          .takes_value = true,
                          .help = "A self-contained command line, run as-is by the shell--one per "
                                  "launch."});
            // Runs of blanks and the tab shrink to one blank before wrapping. A long word breaks
            // after a hyphen if one fits, else in the middle: at 40 columns, two are kept free and
            // 18 stand before the help, which leaves 20, exactly "Commands: Supercalif", and
            // "ragilisticexpialidoc" fills the next line.
            p.add_option({.long_name = "--cmd_file",
                          .takes_value = true,
                          .metavar = "PATH",
                          .help = "Commands:  Supercalifragilisticexpialidocious-and-even-longer-"
                                  "hyphenated-words\tbreak after a hyphen; a-b-c and x--y stay "
                                  "whole, --flags too."});
            return p;
        }
    }
    // Reached only for a value that is no enumerator, since each case returns; it also keeps
    // control from running off the end of a function that has to return a parser.
    throw std::logic_error("unknown shape");
}

// putenv keeps the pointer, so every text given to it lives on.
void set_columns(const std::string& columns) {
    // Map nodes stay in place when further widths are added, so the text putenv already points to
    // is not moved by a later insertion; strings in a growing vector could be.
    static std::map<std::string, std::string> texts;
    auto& text = texts[columns];
    text = "COLUMNS=" + columns;
    // An empty `columns` gives "COLUMNS=", which POSIX keeps as an empty variable and the Windows
    // runtime takes as a removal; either way no width is left.
    putenv(text.data());
}

// The record as "name=value" pairs in name order; values quoted, absent ones "none".
std::string render(const ParsedArgs& args) {
    // Flags and values go into one map, so they are sorted together and not in the order of the
    // add calls. For `-s --default_cmd a` the result is "debug=false default_cmd='a' show_log=true
    // workspace=none".
    std::map<std::string, std::string> fields;
    for (const auto& [name, on] : args.flags) fields[name] = on ? "true" : "false";
    // The quotes keep an empty value apart from an absent one ('' against none), and the typed
    // word none apart from both.
    for (const auto& [name, value] : args.values)
        fields[name] = value ? "'" + *value + "'" : "none";
    std::string text;
    for (const auto& [name, value] : fields) text += (text.empty() ? "" : " ") + name + "=" + value;
    return text;
}

// The usage already ends in a line break, so the message follows it directly. The usage constants
// are wrapped for 80 columns, so a row with another width has to spell out its whole text, as
// "usage wraps in errors too" does.
std::string error(const std::string& usage, const std::string& prog, const std::string& message) {
    return usage + prog + ": error: " + message + "\n";
}

// The 80-column form, without --debug and --workspace. Help texts start after 18 characters: 2 of
// indent, 13 for --default_cmd, 1 for the blank before its empty metavar and 2 between the
// columns. A longer visible option would move them all.
const std::string kProgramHelp =
    "usage: velskyutil [-h] [-s] [--default_cmd]\n"
    "\n"
    "Velskyutil Manager\n"
    "\n"
    "options:\n"
    "  -h, --help      show this help message and exit\n"
    "  -s, --show_log  display detailed log information\n"
    "  --default_cmd   execute multiple commands at once.\n";
const std::string kProgramUsage = "usage: velskyutil [-h] [-s] [--default_cmd]\n";
// Help texts start after 24 characters at most. "-h, --help" leaves room and shares its line,
// while "-v VERSION, --version VERSION" does not, so its text goes to the next line. The value's
// name is repeated after both forms of the option.
const std::string kLaunchHelp =
    "usage: toolchain_launch [-h] -v VERSION [-f CMD_FILE] [-n]\n"
    "\n"
    "Launch the installed toolchain\n"
    "\n"
    "options:\n"
    "  -h, --help            show this help message and exit\n"
    "  -v VERSION, --version VERSION\n"
    "                        Version of the toolchain to launch\n"
    "  -f CMD_FILE, --cmd_file CMD_FILE\n"
    "                        List of commands to execute at launch\n"
    "  -n, --no_popup        No pop-up window\n";
const std::string kLaunchUsage = "usage: toolchain_launch [-h] -v VERSION [-f CMD_FILE] [-n]\n";
// Lines end two columns short of the terminal, at 78. The line that ends in "and x--" shows it: 19
// blanks and 59 characters fill it exactly, so the "y" moves down although 80 columns would hold
// it.
const std::string kOverlapHelp =
    "usage: overlap [-h] [--cmd CMD] [--cmd_file PATH]\n"
    "\n"
    "Options that share a beginning; their help texts show how self-wrapping text\n"
    "breaks at hyphens, at em-dashes--like this one--and inside overlong words.\n"
    "\n"
    "options:\n"
    "  -h, --help       show this help message and exit\n"
    "  --cmd CMD        A self-contained command line, run as-is by the shell--one\n"
    "                   per launch.\n"
    "  --cmd_file PATH  Commands: Supercalifragilisticexpialidocious-and-even-\n"
    "                   longer-hyphenated-words break after a hyphen; a-b-c and x--\n"
    "                   y stay whole, --flags too.\n";
const std::string kOverlapUsage = "usage: overlap [-h] [--cmd CMD] [--cmd_file PATH]\n";

// One parse with everything it yields. Status 0 comes with either a record or help text in `out`;
// status 2 comes with usage and message in `err` and nothing else. The test compares all four, so
// a row also checks what has to stay empty.
struct Case {
    std::string name;
    Shape shape;
    int columns;
    // The words after the program's name; the parser has that name from its constructor.
    std::vector<std::string> words;
    int status;
    std::string record;  // empty when no record comes back
    std::string out, err;
};

// The rows pin rules that hold across options. Ambiguous prefixes are found before any option
// acts, so `-h --de` is an error, but unknown words are only collected, so `--bogus -h` still
// prints help. Letters joined to a short flag may be more flags: -sd sets two, while --show_log=d
// is an error because a long flag takes no value. A value may start with a dash if it is a number
// or holds a blank (-5, "-x y"), not if it looks like an option (-s). A missing required option is
// reported ahead of unrecognized words.
const Case kCases[] = {
    {"no words give the defaults",
     Program,
     80,
     {},
     0,
     "debug=false default_cmd=none show_log=false workspace=none",
     "",
     ""},
    {"-h prints the help", Program, 80, {"-h"}, 0, "", kProgramHelp, ""},
    {"--help prints the help", Program, 80, {"--help"}, 0, "", kProgramHelp, ""},
    {"a prefix of --help prints the help", Program, 80, {"--he"}, 0, "", kProgramHelp, ""},
    {"help wraps at 40 columns",
     Program,
     40,
     {"-h"},
     0,
     "",
     "usage: velskyutil [-h] [-s]\n"
     "                  [--default_cmd]\n"
     "\n"
     "Velskyutil Manager\n"
     "\n"
     "options:\n"
     "  -h, --help      show this help\n"
     "                  message and exit\n"
     "  -s, --show_log  display detailed log\n"
     "                  information\n"
     "  --default_cmd   execute multiple\n"
     "                  commands at once.\n",
     ""},
    {"help wraps at 30 columns",
     Program,
     30,
     {"-h"},
     0,
     "",
     "usage: velskyutil [-h] [-s]\n"
     "                  [--default_cmd]\n"
     "\n"
     "Velskyutil Manager\n"
     "\n"
     "options:\n"
     "  -h, --help\n"
     "        show this help\n"
     "        message and exit\n"
     "  -s, --show_log\n"
     "        display detailed log\n"
     "        information\n"
     "  --default_cmd \n"
     "        execute multiple\n"
     "        commands at once.\n",
     ""},
    {"help at a wide terminal",
     Program,
     120,
     {"-h"},
     0,
     "",
     "usage: velskyutil [-h] [-s] [--default_cmd]\n"
     "\n"
     "Velskyutil Manager\n"
     "\n"
     "options:\n"
     "  -h, --help      show this help message and exit\n"
     "  -s, --show_log  display detailed log information\n"
     "  --default_cmd   execute multiple commands at once.\n",
     ""},
    {"short flag",
     Program,
     80,
     {"-s"},
     0,
     "debug=false default_cmd=none show_log=true workspace=none",
     "",
     ""},
    {"long flag",
     Program,
     80,
     {"--show_log"},
     0,
     "debug=false default_cmd=none show_log=true workspace=none",
     "",
     ""},
    {"prefix of a long flag",
     Program,
     80,
     {"--show"},
     0,
     "debug=false default_cmd=none show_log=true workspace=none",
     "",
     ""},
    {"hidden flag is accepted",
     Program,
     80,
     {"-d"},
     0,
     "debug=true default_cmd=none show_log=false workspace=none",
     "",
     ""},
    {"prefix of a hidden flag",
     Program,
     80,
     {"--deb"},
     0,
     "debug=true default_cmd=none show_log=false workspace=none",
     "",
     ""},
    {"combined short flags",
     Program,
     80,
     {"-sd"},
     0,
     "debug=true default_cmd=none show_log=true workspace=none",
     "",
     ""},
    {"combined short flags in the other order",
     Program,
     80,
     {"-ds"},
     0,
     "debug=true default_cmd=none show_log=true workspace=none",
     "",
     ""},
    {"combined flags after =",
     Program,
     80,
     {"-s=d"},
     0,
     "debug=true default_cmd=none show_log=true workspace=none",
     "",
     ""},
    {"ambiguous prefix",
     Program,
     80,
     {"--de"},
     2,
     "",
     "",
     error(kProgramUsage, "velskyutil",
           "ambiguous option: --de could match --debug, --default_cmd")},
    {"ambiguous shorter prefix",
     Program,
     80,
     {"--d"},
     2,
     "",
     "",
     error(kProgramUsage, "velskyutil",
           "ambiguous option: --d could match --debug, --default_cmd")},
    {"ambiguous prefix with a joined value",
     Program,
     80,
     {"--de=x"},
     2,
     "",
     "",
     error(kProgramUsage, "velskyutil",
           "ambiguous option: --de=x could match --debug, --default_cmd")},
    {"ambiguity is found before help",
     Program,
     80,
     {"-h", "--de"},
     2,
     "",
     "",
     error(kProgramUsage, "velskyutil",
           "ambiguous option: --de could match --debug, --default_cmd")},
    {"value as the next word",
     Program,
     80,
     {"--default_cmd", "toolchain_list; show_version"},
     0,
     "debug=false default_cmd='toolchain_list; show_version' show_log=false workspace=none",
     "",
     ""},
    {"value joined with =",
     Program,
     80,
     {"--default_cmd=a;b"},
     0,
     "debug=false default_cmd='a;b' show_log=false workspace=none",
     "",
     ""},
    {"prefix with a joined value",
     Program,
     80,
     {"--default=a"},
     0,
     "debug=false default_cmd='a' show_log=false workspace=none",
     "",
     ""},
    {"empty value",
     Program,
     80,
     {"--default_cmd", ""},
     0,
     "debug=false default_cmd='' show_log=false workspace=none",
     "",
     ""},
    {"empty joined value",
     Program,
     80,
     {"--default_cmd="},
     0,
     "debug=false default_cmd='' show_log=false workspace=none",
     "",
     ""},
    {"value that is a negative number",
     Program,
     80,
     {"--default_cmd", "-5"},
     0,
     "debug=false default_cmd='-5' show_log=false workspace=none",
     "",
     ""},
    {"value that starts with a dash and holds a blank",
     Program,
     80,
     {"--default_cmd", "-x y"},
     0,
     "debug=false default_cmd='-x y' show_log=false workspace=none",
     "",
     ""},
    {"value that looks like an option",
     Program,
     80,
     {"--default_cmd", "-s"},
     2,
     "",
     "",
     error(kProgramUsage, "velskyutil", "argument --default_cmd: expected one argument")},
    {"value missing at the end",
     Program,
     80,
     {"--default_cmd"},
     2,
     "",
     "",
     error(kProgramUsage, "velskyutil", "argument --default_cmd: expected one argument")},
    {"value missing before --",
     Program,
     80,
     {"--default_cmd", "--", "x"},
     2,
     "",
     "",
     error(kProgramUsage, "velskyutil", "argument --default_cmd: expected one argument")},
    {"last of a repeated value wins",
     Program,
     80,
     {"--default_cmd", "a", "-s", "--default_cmd", "b"},
     0,
     "debug=false default_cmd='b' show_log=true workspace=none",
     "",
     ""},
    {"hidden option with a value",
     Program,
     80,
     {"--work", "ws", "--workspace=ws2"},
     0,
     "debug=false default_cmd=none show_log=false workspace='ws2'",
     "",
     ""},
    {"flag with an explicit value",
     Program,
     80,
     {"--show_log=x"},
     2,
     "",
     "",
     error(kProgramUsage, "velskyutil", "argument -s/--show_log: ignored explicit argument 'x'")},
    {"flag with an empty explicit value",
     Program,
     80,
     {"--show_log="},
     2,
     "",
     "",
     error(kProgramUsage, "velskyutil", "argument -s/--show_log: ignored explicit argument ''")},
    {"explicit value of a long flag is never more flags",
     Program,
     80,
     {"--show_log=d"},
     2,
     "",
     "",
     error(kProgramUsage, "velskyutil", "argument -s/--show_log: ignored explicit argument 'd'")},
    {"short flag followed by an unknown letter",
     Program,
     80,
     {"-sx"},
     2,
     "",
     "",
     error(kProgramUsage, "velskyutil", "argument -s/--show_log: ignored explicit argument 'x'")},
    {"help with a joined letter",
     Program,
     80,
     {"-hx"},
     2,
     "",
     "",
     error(kProgramUsage, "velskyutil", "argument -h/--help: ignored explicit argument 'x'")},
    {"explicit value is quoted with double quotes when it holds a quote",
     Program,
     80,
     {"--show=it's"},
     2,
     "",
     "",
     error(kProgramUsage, "velskyutil",
           "argument -s/--show_log: ignored explicit argument \"it's\"")},
    {"unrecognized words",
     Program,
     80,
     {"a", "b"},
     2,
     "",
     "",
     error(kProgramUsage, "velskyutil", "unrecognized arguments: a b")},
    {"unknown option",
     Program,
     80,
     {"--bogus", "-s"},
     2,
     "",
     "",
     error(kProgramUsage, "velskyutil", "unrecognized arguments: --bogus")},
    {"unknown option before help", Program, 80, {"--bogus", "-h"}, 0, "", kProgramHelp, ""},
    {"words after -- are never options",
     Program,
     80,
     {"-s", "--", "-x"},
     2,
     "",
     "",
     error(kProgramUsage, "velskyutil", "unrecognized arguments: -- -x")},
    {"word with a blank is not an option",
     Program,
     80,
     {"-x y"},
     2,
     "",
     "",
     error(kProgramUsage, "velskyutil", "unrecognized arguments: -x y")},
    {"required option with its value",
     Launch,
     80,
     {"-v", "1.2.3"},
     0,
     "cmd_file='' no_popup=false version='1.2.3'",
     "",
     ""},
    {"short option with a joined value",
     Launch,
     80,
     {"-v1.2.3"},
     0,
     "cmd_file='' no_popup=false version='1.2.3'",
     "",
     ""},
    {"long option with a joined value",
     Launch,
     80,
     {"--version=1.2.3"},
     0,
     "cmd_file='' no_popup=false version='1.2.3'",
     "",
     ""},
    {"prefix of a long option",
     Launch,
     80,
     {"--ver", "1.10"},
     0,
     "cmd_file='' no_popup=false version='1.10'",
     "",
     ""},
    {"short option with = and a value",
     Launch,
     80,
     {"-v=1.2.3"},
     0,
     "cmd_file='' no_popup=false version='1.2.3'",
     "",
     ""},
    {"all options",
     Launch,
     80,
     {"--no", "-v", "1", "--cmd", "c.txt"},
     0,
     "cmd_file='c.txt' no_popup=true version='1'",
     "",
     ""},
    {"combined flag and option with its value",
     Launch,
     80,
     {"-nv1.0"},
     0,
     "cmd_file='' no_popup=true version='1.0'",
     "",
     ""},
    {"combined flag and option without a value",
     Launch,
     80,
     {"-nv"},
     2,
     "",
     "",
     error(kLaunchUsage, "toolchain_launch", "argument -v/--version: expected one argument")},
    {"required option missing",
     Launch,
     80,
     {},
     2,
     "",
     "",
     error(kLaunchUsage, "toolchain_launch", "the following arguments are required: -v/--version")},
    {"required option reported ahead of unrecognized words",
     Launch,
     80,
     {"1.2.3", "now"},
     2,
     "",
     "",
     error(kLaunchUsage, "toolchain_launch", "the following arguments are required: -v/--version")},
    {"required option reported ahead of unknown options",
     Launch,
     80,
     {"--bogus"},
     2,
     "",
     "",
     error(kLaunchUsage, "toolchain_launch", "the following arguments are required: -v/--version")},
    {"option value missing",
     Launch,
     80,
     {"-v"},
     2,
     "",
     "",
     error(kLaunchUsage, "toolchain_launch", "argument -v/--version: expected one argument")},
    {"option followed by another option",
     Launch,
     80,
     {"-v", "-n"},
     2,
     "",
     "",
     error(kLaunchUsage, "toolchain_launch", "argument -v/--version: expected one argument")},
    {"option followed by a negative number",
     Launch,
     80,
     {"-v", "-1"},
     0,
     "cmd_file='' no_popup=false version='-1'",
     "",
     ""},
    {"unrecognized word after the options",
     Launch,
     80,
     {"-v", "1.2.3", "now"},
     2,
     "",
     "",
     error(kLaunchUsage, "toolchain_launch", "unrecognized arguments: now")},
    {"value with a blank cannot be two words",
     Launch,
     80,
     {"-v", "1", "-f", "my", "cmds.txt"},
     2,
     "",
     "",
     error(kLaunchUsage, "toolchain_launch", "unrecognized arguments: cmds.txt")},
    {"last of a repeated option wins",
     Launch,
     80,
     {"-v", "1", "-v2"},
     0,
     "cmd_file='' no_popup=false version='2'",
     "",
     ""},
    {"help before a missing value", Launch, 80, {"-h", "-v"}, 0, "", kLaunchHelp, ""},
    {"missing value before help",
     Launch,
     80,
     {"-v", "-h"},
     2,
     "",
     "",
     error(kLaunchUsage, "toolchain_launch", "argument -v/--version: expected one argument")},
    {"launch help", Launch, 80, {"-h"}, 0, "", kLaunchHelp, ""},
    {"launch help wraps at 50 columns",
     Launch,
     50,
     {"-h"},
     0,
     "",
     "usage: toolchain_launch [-h] -v VERSION\n"
     "                        [-f CMD_FILE] [-n]\n"
     "\n"
     "Launch the installed toolchain\n"
     "\n"
     "options:\n"
     "  -h, --help            show this help message\n"
     "                        and exit\n"
     "  -v VERSION, --version VERSION\n"
     "                        Version of the toolchain\n"
     "                        to launch\n"
     "  -f CMD_FILE, --cmd_file CMD_FILE\n"
     "                        List of commands to\n"
     "                        execute at launch\n"
     "  -n, --no_popup        No pop-up window\n",
     ""},
    {"launch help wraps at 30 columns",
     Launch,
     30,
     {"-h"},
     0,
     "",
     "usage: toolchain_launch\n"
     "       [-h] -v VERSION\n"
     "       [-f CMD_FILE] [-n]\n"
     "\n"
     "Launch the installed\n"
     "toolchain\n"
     "\n"
     "options:\n"
     "  -h, --help\n"
     "        show this help\n"
     "        message and exit\n"
     "  -v VERSION, --version VERSION\n"
     "        Version of the\n"
     "        toolchain to launch\n"
     "  -f CMD_FILE, --cmd_file CMD_FILE\n"
     "        List of commands to\n"
     "        execute at launch\n"
     "  -n, --no_popup\n"
     "        No pop-up window\n",
     ""},
    {"launch help wraps at 20 columns",
     Launch,
     20,
     {"-h"},
     0,
     "",
     "usage: toolchain_launch\n"
     "       [-h] -v\n"
     "       VERSION\n"
     "       [-f CMD_FILE]\n"
     "       [-n]\n"
     "\n"
     "Launch the\n"
     "installed\n"
     "toolchain\n"
     "\n"
     "options:\n"
     "  -h, --help\n"
     "    show this help\n"
     "    message and\n"
     "    exit\n"
     "  -v VERSION, --version VERSION\n"
     "    Version of the\n"
     "    toolchain to\n"
     "    launch\n"
     "  -f CMD_FILE, --cmd_file CMD_FILE\n"
     "    List of\n"
     "    commands to\n"
     "    execute at\n"
     "    launch\n"
     "  -n, --no_popup\n"
     "    No pop-up\n"
     "    window\n",
     ""},
    {"usage wraps in errors too",
     Launch,
     30,
     {},
     2,
     "",
     "",
     "usage: toolchain_launch\n"
     "       [-h] -v VERSION\n"
     "       [-f CMD_FILE] [-n]\n"
     "toolchain_launch: error: the following arguments are required: -v/--version\n"},
    {"exact name wins over a longer name",
     Overlap,
     80,
     {"--cmd", "x"},
     0,
     "cmd='x' cmd_file=none",
     "",
     ""},
    {"prefix of the longer name", Overlap, 80, {"--cmd_", "x"}, 0, "cmd=none cmd_file='x'", "", ""},
    {"prefix of both names",
     Overlap,
     80,
     {"--cm", "x"},
     2,
     "",
     "",
     error(kOverlapUsage, "overlap", "ambiguous option: --cm could match --cmd, --cmd_file")},
    {"long help texts at 80 columns", Overlap, 80, {"-h"}, 0, "", kOverlapHelp, ""},
    {"long help texts at 40 columns",
     Overlap,
     40,
     {"--help"},
     0,
     "",
     "usage: overlap [-h] [--cmd CMD]\n"
     "               [--cmd_file PATH]\n"
     "\n"
     "Options that share a beginning; their\n"
     "help texts show how self-wrapping text\n"
     "breaks at hyphens, at em-dashes--like\n"
     "this one--and inside overlong words.\n"
     "\n"
     "options:\n"
     "  -h, --help      show this help\n"
     "                  message and exit\n"
     "  --cmd CMD       A self-contained\n"
     "                  command line, run\n"
     "                  as-is by the shell--\n"
     "                  one per launch.\n"
     "  --cmd_file PATH\n"
     "                  Commands: Supercalif\n"
     "                  ragilisticexpialidoc\n"
     "                  ious-and-even-\n"
     "                  longer-hyphenated-\n"
     "                  words break after a\n"
     "                  hyphen; a-b-c and x\n"
     "                  --y stay whole,\n"
     "                  --flags too.\n",
     ""},
    {"long help texts at 30 columns",
     Overlap,
     30,
     {"-h"},
     0,
     "",
     "usage: overlap [-h]\n"
     "               [--cmd CMD]\n"
     "               [--cmd_file PATH]\n"
     "\n"
     "Options that share a\n"
     "beginning; their help texts\n"
     "show how self-wrapping text\n"
     "breaks at hyphens, at em-\n"
     "dashes--like this one--and\n"
     "inside overlong words.\n"
     "\n"
     "options:\n"
     "  -h, --help\n"
     "        show this help\n"
     "        message and exit\n"
     "  --cmd CMD\n"
     "        A self-contained\n"
     "        command line, run\n"
     "        as-is by the shell--\n"
     "        one per launch.\n"
     "  --cmd_file PATH\n"
     "        Commands: Supercalif\n"
     "        ragilisticexpialidoc\n"
     "        ious-and-even-\n"
     "        longer-hyphenated-\n"
     "        words break after a\n"
     "        hyphen; a-b-c and x\n"
     "        --y stay whole,\n"
     "        --flags too.\n",
     ""},
    {"long help texts at 24 columns",
     Overlap,
     24,
     {"-h"},
     0,
     "",
     "usage: overlap [-h]\n"
     "               [--cmd CMD]\n"
     "               [--cmd_file PATH]\n"
     "\n"
     "Options that share a\n"
     "beginning; their help\n"
     "texts show how self-\n"
     "wrapping text breaks\n"
     "at hyphens, at em-\n"
     "dashes--like this one\n"
     "--and inside overlong\n"
     "words.\n"
     "\n"
     "options:\n"
     "  -h, --help\n"
     "    show this help\n"
     "    message and exit\n"
     "  --cmd CMD\n"
     "    A self-contained\n"
     "    command line, run\n"
     "    as-is by the shell\n"
     "    --one per launch.\n"
     "  --cmd_file PATH\n"
     "    Commands: Supercal\n"
     "    ifragilisticexpial\n"
     "    idocious-and-even-\n"
     "    longer-hyphenated-\n"
     "    words break after\n"
     "    a hyphen; a-b-c\n"
     "    and x--y stay\n"
     "    whole, --flags\n"
     "    too.\n",
     ""},
    {"long help texts at 100 columns",
     Overlap,
     100,
     {"-h"},
     0,
     "",
     "usage: overlap [-h] [--cmd CMD] [--cmd_file PATH]\n"
     "\n"
     "Options that share a beginning; their help texts show how self-wrapping text breaks at "
     "hyphens, at\n"
     "em-dashes--like this one--and inside overlong words.\n"
     "\n"
     "options:\n"
     "  -h, --help       show this help message and exit\n"
     "  --cmd CMD        A self-contained command line, run as-is by the shell--one per launch.\n"
     "  --cmd_file PATH  Commands: "
     "Supercalifragilisticexpialidocious-and-even-longer-hyphenated-words\n"
     "                   break after a hyphen; a-b-c and x--y stay whole, --flags too.\n",
     ""},
};

}  // namespace

TEST(ArgParser, TableOfArgumentLists) {
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        // Needed before the parse for error rows too, since the usage in front of a message wraps
        // to the width; the previous row's width would apply otherwise.
        set_columns(std::to_string(c.columns));
        std::ostringstream out, err;
        // Options act from left to right: `-h -v` prints help before the missing value matters,
        // while `-v -h` fails on -v. parse hands back the status and does not end the process, as
        // Python's argparse does by default, so the loop can go on.
        auto result = make_parser(c.shape).parse(c.words, out, err);
        EXPECT_EQ(result.exit_status, c.status);
        // No record comes back after help or an error, and that is compared as an empty text. Each
        // shape has options, so a real record never renders as empty and cannot pass for a missing
        // one.
        EXPECT_EQ(result.args ? render(*result.args) : "", c.record);
        EXPECT_EQ(out.str(), c.out);
        EXPECT_EQ(err.str(), c.err);
    }
}

TEST(ArgParser, UsageAndHelpAsTexts) {
    // The constants are wrapped for 80 columns. Called directly, without any words, the functions
    // must give the very texts that errors and -h print.
    set_columns("80");
    EXPECT_EQ(make_parser(Program).format_usage(), kProgramUsage);
    EXPECT_EQ(make_parser(Launch).format_help(), kLaunchHelp);
}

// Without a usable COLUMNS the terminal's width counts, and off a terminal 80.
TEST(ArgParser, ColumnsThatAreNoWidthFallBackTo80) {
    // A real terminal may have another width, and the help would then rightly differ from the
    // 80-column text.
    if (platform::terminal_os::stdout_is_terminal()) GTEST_SKIP() << "stdout is a terminal";
    for (const char* columns : {"0", "-5", "wide", ""}) {
        SCOPED_TRACE(columns);
        set_columns(columns);
        // Overlap is used because its help changes with the width. Program's help is the same at
        // 80 and at 120 columns, so it would not reveal a wrong fallback.
        EXPECT_EQ(make_parser(Overlap).format_help(), kOverlapHelp);
    }
    // Python's int drops blanks around a number and allows single underscores between digits, so
    // this is 100. The check only shows that the width is not 80, which is what a fallback would
    // give.
    set_columns(" 1_00 ");  // read as Python reads a number
    EXPECT_NE(make_parser(Overlap).format_help(), kOverlapHelp);
}

// Python's argparse turns this value into an empty list; the typed text is what the caller needs.
TEST(ArgParser, JoinedDoubleDashIsKeptAsTheValue) {
    // As a separate word, "--" ends the options and leaves the one before it without a value (see
    // "value missing before --"). Joined to -v or after =, it is plain text and must come back
    // unchanged.
    set_columns("80");
    std::ostringstream out, err;
    for (const auto& words : {std::vector<std::string>{"-v--"}, {"--version=--"}}) {
        auto result = make_parser(Launch).parse(words, out, err);
        // Stops the test here if no record came back, because the next line dereferences it.
        ASSERT_TRUE(result.args);
        EXPECT_EQ(result.args->value("version"), "--");
    }
}

TEST(ArgParser, OptionsWithoutUsableNamesAreRefused) {
    ArgParser p("prog", "");
    // The first spec has no name at all, the second a long name without its leading dashes; both
    // are refused when added, before any parse.
    EXPECT_THROW(p.add_option({}), std::invalid_argument);
    EXPECT_THROW(p.add_option({.long_name = "version"}), std::invalid_argument);
    // The clash of -h alone is enough, although --hush is free.
    EXPECT_THROW(p.add_flag("-h", "--hush", "taken by help"), std::invalid_argument);
    // Succeeds after three refusals, so a refused option leaves the parser usable. It also takes
    // the name that the next line tries to add again.
    p.add_flag("-q", "--quiet", "");
    EXPECT_THROW(p.add_flag("", "--quiet", ""), std::invalid_argument);
}
