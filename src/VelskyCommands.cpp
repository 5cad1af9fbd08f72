// The toolchain and driver commands of the shell, with their option parsers.
#include <algorithm>
#include <cstdio>
#include <sstream>

#include "VelskyCLI.hpp"
#include "lib/VelCtrl.hpp"
#include "lib/VelLogger.hpp"
#include "platform/Signals.hpp"
#include "platform/Terminal.hpp"

namespace {

// Splits on whitespace alone, so "-v  1.2" gives "-v" and "1.2" with no empty word between them.
// Quotes are ordinary characters and do not join words.
std::vector<std::string> split_words(const std::string& text) {
    std::vector<std::string> words;
    std::istringstream in(text);
    for (std::string w; in >> w;) words.push_back(w);
    return words;
}

// Being required is what lets the callers dereference value("version") once parsing has succeeded;
// making it optional would need a check in each of them.
platform::OptionSpec version_option(const std::string& help) {
    return {.short_name = "-v",
            .long_name = "--version",
            .takes_value = true,
            .required = true,
            .help = help};
}

// Compares whole strings, so "1.2" does not match "1.2.0".
bool contains(const std::vector<std::string>& list, const std::string& item) {
    return std::find(list.begin(), list.end(), item) != list.end();
}

}  // namespace

// The command name picks both the description and the options. A name without a branch below, such
// as show_version, gets a parser with no options of its own, and one that is not in the table gets
// an empty description as well.
platform::ArgParser VelskyCLI::get_arg_parser(const std::string& command) {
    std::string description;
    for (const auto& [name, text] : commands)
        if (name == command) description = text;
    platform::ArgParser parser(command, description);
    if (command == "toolchain_install") {
        parser.add_option(version_option("Version of the toolchain to install"));
    } else if (command == "toolchain_launch") {
        parser.add_option(version_option("Version of the toolchain to launch"));
        // The empty default stands for no command file; do_toolchain_launch falls back to the same
        // empty text.
        parser.add_option({.short_name = "-f",
                           .long_name = "--cmd_file",
                           .takes_value = true,
                           .help = "List of commands to execute at launch",
                           .default_value = ""});
        parser.add_flag("-n", "--no_popup", "No pop-up window");
    } else if (command == "toolchain_uninstall") {
        parser.add_option(version_option("Version of the toolchain to remove"));
    }
    return parser;
}

std::optional<platform::ParsedArgs> VelskyCLI::parse_args(const std::string& command,
                                                          const std::string& line) {
    // The parser writes into these buffers, so its texts can be sent to two different outputs
    // after parsing has ended.
    std::ostringstream out, err;
    auto result = get_arg_parser(command).parse(split_words(line), out, err);
    // The parser's own texts bypass the logger: help to standard output, errors to the error
    // output.
    if (!out.str().empty()) platform::stdout_terminal().write(out.str());
    if (!err.str().empty()) {
        std::fputs(err.str().c_str(), stderr);
        std::fflush(stderr);
    }
    return result.args;
}

// Runs check, download and install in that order, each step depending on the one before. A version
// that is already present ends the command with none and is not a failure; a failed step answers
// false, which does not stop the shell either.
CommandResult VelskyCLI::do_toolchain_install(const std::string& line) {
    auto args = parse_args("toolchain_install", line);
    if (!args) return false;
    std::string version = *args->value("version");
    if (vel_ctrl->toolchain_exist(version)) {
        vel_log->print_log("This version of the toolchain is already installed.");
        return std::nullopt;
    }
    vel_log->print_box("Download Toolchain");
    if (!vel_ctrl->download_toolchain(version)) {
        vel_log->print_log("Download toolchain failed", true);
        return false;
    }
    vel_log->print_box("Install Toolchain");
    if (!vel_ctrl->install_toolchain(version)) {
        vel_log->print_log("Install toolchain failed", true);
        return false;
    }
    return std::nullopt;
}

CommandResult VelskyCLI::do_toolchain_launch(const std::string& line) {
    auto args = parse_args("toolchain_launch", line);
    if (!args) return false;
    std::string version = *args->value("version");
    // Checked before launching, so a missing version gets its own message instead of the general
    // launch failure.
    if (!vel_ctrl->toolchain_exist(version)) {
        vel_log->print_log("The corresponding toolchain is not yet installed.", true);
        return false;
    }
    if (!vel_ctrl->launch_toolchain(version, args->value("cmd_file").value_or(""),
                                    args->flag("no_popup"))) {
        vel_log->print_log("Launch toolchain failed", true);
        return false;
    }
    return std::nullopt;
}

CommandResult VelskyCLI::do_show_version(const std::string& line) {
    // Called for its refusal alone: the parsed options are not used, but a line that the parser
    // rejects ends here.
    if (!parse_args("show_version", line)) return false;
    vel_log->print_box("Tool Version: " + vel_ctrl->get_tool_version());
    return std::nullopt;
}

CommandResult VelskyCLI::do_toolchain_list(const std::string& line) {
    if (!parse_args("toolchain_list", line)) return false;
    auto installed = vel_ctrl->get_cur_toolchain_version();
    auto offered = vel_ctrl->get_sup_toolchain_version();
    // Fails only when both lists are empty; installed versions alone are enough to go on when the
    // server offers none.
    if (installed.empty() && offered.empty()) {
        vel_log->print_log("There's no available toolchain.", true);
        return false;
    }
    vel_log->print_box("Toolchain Version List");
    // With 1.1 installed and 1.1 and 1.2 offered, debug mode prints "1.1 [Installed]", and normal
    // mode prints "1.1 [Installed]" and then "1.2". Debug mode skips the server sync at start-up,
    // so it lists what is installed.
    if (debug_mode) {
        for (const auto& v : installed) vel_log->print_log(v + " [Installed]", true);
    } else {
        for (const auto& v : offered)
            vel_log->print_log(contains(installed, v) ? v + " [Installed]" : v, true);
    }
    return std::nullopt;
}

// Deletes nothing: for an installed version it tells the user which folder to clear by hand. Both
// outcomes answer none.
CommandResult VelskyCLI::do_toolchain_uninstall(const std::string& line) {
    auto args = parse_args("toolchain_uninstall", line);
    if (!args) return false;
    if (contains(vel_ctrl->get_cur_toolchain_version(), *args->value("version")))
        vel_log->print_log(
            "Please manually remove the toolchain directory under the " + toolchain_path + " path.",
            true);
    else
        vel_log->print_log("There is no specific toolchain archives here.", true);
    return std::nullopt;
}

// The driver commands take no options: whatever follows the word is ignored.
CommandResult VelskyCLI::do_install_pxd(const std::string&) {
    return run_driver_program("Install PXD driver", &VelCtrl::install_pxd,
                              "Install PXD driver failed.", "Install PXD Done");
}

CommandResult VelskyCLI::do_uninstall_pxd(const std::string&) {
    return run_driver_program("UnInstall PXD driver", &VelCtrl::uninstall_pxd,
                              "UnInstall PXD driver failed", "Uninstall PXD Done");
}

// Shared by the two driver commands, which differ in their texts and in the VelCtrl method passed
// as run; that method's false becomes the failure message.
CommandResult VelskyCLI::run_driver_program(const std::string& heading, bool (VelCtrl::*run)(),
                                            const std::string& failed, const std::string& done) {
    vel_log->print_box(heading);
    // The pointer is dereferenced first because unique_ptr has no operator for calling through a
    // member pointer.
    if (!((*vel_ctrl).*run)()) {
        vel_log->print_log(failed, true);
        return false;
    }
    vel_log->print_log(done, true);
    return std::nullopt;
}

CommandResult VelskyCLI::check_tool_update() {
    if (debug_mode) return false;
    vel_log->print_box("Sync Server Information");
    bool fetched = false;
    try {
        fetched = vel_ctrl->download_info_file();
    } catch (const platform::Interrupted&) {
        // The user's interrupt ends the check as a failed one; the start-up goes on.
    }
    if (!fetched) {
        vel_log->print_log("Sync server information failed.", true);
        return false;
    }
    if (vel_ctrl->newest_version_exist())
        vel_log->print_notes(
            "Detected a new version of the Tool. Please upgrade the tool manually");
    return std::nullopt;
}
