#include "VelskyCLI.hpp"

#include <fmt/format.h>

#include "lib/VelConsole.hpp"
#include "lib/VelCtrl.hpp"
#include "lib/VelFileDL.hpp"
#include "lib/VelLogger.hpp"
#include "platform/Paths.hpp"
#include "platform/Signals.hpp"
#include "platform/Terminal.hpp"

// Filled during dynamic initialization, so static initializers in other source files must not rely
// on it; code reached from main can.
const std::filesystem::path ROOT_PATH = platform::program_dir();

// The first field must match the word used in register_commands and get_arg_parser, which takes
// its description from here. The line feed in the last row leaves a blank line below the list.
const std::vector<std::pair<std::string, std::string>> VelskyCLI::commands = {
    {"toolchain_install", "Install a specific version of the toolchain."},
    {"toolchain_uninstall", "Uninstall the currently installed toolchain."},
    {"toolchain_launch", "Launch the installed toolchain"},
    {"toolchain_list", "List all available and installed versions of the toolchain."},
    {"show_version", "Show version of the tool."},
    {"install_pxd", "Install PXD driver."},
    {"uninstall_pxd", "Uninstall PXD driver."},
    {"exit", "Exit Velmora Skyfold Utility CLI.\n"},
};

platform::ArgParser VelskyCLI::program_parser(const std::string& prog) {
    platform::ArgParser parser(prog, "Velskyutil Manager");
    parser.add_flag("-s", "--show_log", "display detailed log information");
    parser.add_flag("-d", "--debug", "", /*hidden=*/true);
    parser.add_option({.long_name = "--default_cmd",
                       .takes_value = true,
                       .metavar = "",
                       .help = "execute multiple commands at once."});
    parser.add_option({.long_name = "--workspace", .takes_value = true, .hidden = true});
    return parser;
}

// The values fill ProgramOptions by position, so their order must follow its fields; swapping the
// two leading bools would still compile.
ProgramOptions VelskyCLI::to_options(const platform::ParsedArgs& args) {
    return {args.flag("show_log"), args.flag("debug"), args.value("default_cmd"),
            args.value("workspace")};
}

VelskyCLI::VelskyCLI(const ProgramOptions& args, std::filesystem::path root, Stage stage)
    : debug_mode(args.debug),
      default_cmd(args.default_cmd),
      workspace(args.workspace),
      show_log(args.show_log),
      root_path(std::move(root)) {
    lastcmd.clear();
    vel_log = std::make_unique<VelLogger>();
    vel_console = std::make_unique<VelConsole>(*this);
    vel_download = std::make_unique<VelFileDL>(*this);
    vel_log->set_show_log(show_log);
    vel_log->set_show_detail(show_log);
    register_commands();
    if (stage == Stage::environment) {
        dict_env = init_env_config();
        return;
    }
    try {
        dict_env = init_env_config();
        start_services();
    } catch (const platform::Interrupted&) {
        throw;
    } catch (const std::exception& e) {
        vel_log->print_log(std::string("Error: ") + e.what(), true);
        throw StartupFailed(e.what());
    }
}

void VelskyCLI::start_services() {
    if (!dict_env.complete()) {
        std::string missing;
        for (const auto& item : env_conf_lacks) missing += (missing.empty() ? "" : ", ") + item;
        throw VelConfigError("the environment configuration " +
                             platform::path_utf8(root_path / "conf" / "env_conf.yml") +
                             " does not give " + missing);
    }
    vel_ctrl = std::make_unique<VelCtrl>(*this, dict_env);
    toolchain_path = dict_env.text("TOOLCHAIN_PATH");
    download_path = dict_env.text("DOWNLOAD_PATH");
    info_file = dict_env.text("INFO_FILE");
    info_file_path = platform::join_path(download_path, info_file);
    check_tool_update();
}

// Defined here, where VelCtrl is a complete type: the header only declares it, and unique_ptr
// needs the full type to delete it.
VelskyCLI::~VelskyCLI() = default;

void VelskyCLI::register_commands() {
    using Method = CommandResult (VelskyCLI::*)(const std::string&);
    const std::pair<const char*, Method> toolchain_commands[] = {
        {"toolchain_install", &VelskyCLI::do_toolchain_install},
        {"toolchain_uninstall", &VelskyCLI::do_toolchain_uninstall},
        {"toolchain_launch", &VelskyCLI::do_toolchain_launch},
        {"toolchain_list", &VelskyCLI::do_toolchain_list},
        {"show_version", &VelskyCLI::do_show_version},
        {"install_pxd", &VelskyCLI::do_install_pxd},
        {"uninstall_pxd", &VelskyCLI::do_uninstall_pxd},
    };
    for (const auto& [word, method] : toolchain_commands)
        add_handler(word,
                    [this, method = method](const std::string& a) { return (this->*method)(a); });
    add_handler("exit", [this](const std::string& a) { return do_exit(a); });
    add_handler("quit", [this](const std::string& a) { return do_quit(a); });
    add_handler("help", [this](const std::string& a) { return do_help(a); });
}

CommandResult VelskyCLI::do_exit(const std::string&) {
    vel_log->print_log("Exiting Velmora Skyfold Utility CLI.", true);
    return true;
}

CommandResult VelskyCLI::do_quit(const std::string& line) {
    return do_exit(line);
}

CommandResult VelskyCLI::do_help(const std::string& args) {
    if (args.empty()) {
        vel_log->print_box("Available commands");
        for (const auto& [name, description] : commands)
            vel_log->print_log(fmt::format("  {:<25} {}", name, description), true);
        return std::nullopt;
    }
    // Asks the handlers and not the table, because quit and help are registered without having a
    // row there.
    if (!has_handler(args)) {
        vel_log->print_log("No such command: " + args);
        return std::nullopt;
    }
    // The commands carry no documentation of their own; their table entry serves instead.
    std::string doc = args == "quit"   ? "Exit Velmora Skyfold Utility CLI."
                      : args == "help" ? "List the available commands."
                                       : std::string();
    for (const auto& [name, description] : commands)
        if (name == args) doc = description;
    vel_log->print_log(doc);
    return std::nullopt;
}

CommandResult VelskyCLI::postcmd(CommandResult stop, const std::string&) {
    lastcmd.clear();
    return stop;
}

CommandResult VelskyCLI::default_(const std::string& line) {
    vel_log->print_log("Error: '" + line +
                           "' is not a supported command. Type 'help' to see the list of "
                           "supported commands.",
                       true);
    return std::nullopt;
}

CommandResult VelskyCLI::emptyline() {
    return std::nullopt;
}

CommandResult VelskyCLI::run_line(const std::string& line) {
    try {
        return onecmd(line);
    } catch (const platform::Interrupted&) {
        // Must stand before the general handler so that cmdloop decides: an interrupt ends a
        // command list but merely prints a hint at the prompt.
        throw;
    } catch (const std::exception& e) {
        vel_log->print_log(std::string("Error: ") + e.what(), true);
        return false;
    }
}

void VelskyCLI::run_default_cmd(const std::string& list) {
    vel_log->print_log("Executing default command: " + list);
    // For "show_version;exit" the first semicolon is at 12, so the first piece is "show_version"
    // and from becomes 13; the second search finds none and the rest, "exit", is the last piece.
    size_t from = 0;
    while (true) {
        size_t semi = list.find(';', from);
        std::string piece = list.substr(from, semi == std::string::npos ? semi : semi - from);
        // Only true stops the list. A command that fails with false or none does not keep the
        // later ones from running, and returning here avoids a second exit message.
        if (run_line(piece) == true) return;
        if (semi == std::string::npos) break;
        from = semi + 1;
    }
    do_exit("");
}

CommandResult VelskyCLI::cmdloop(std::optional<std::string> intro_text) {
    // None selects the built-in welcome, while an explicit empty text suppresses it.
    std::string welcome = intro_text ? *intro_text : std::string(intro);
    if (!welcome.empty()) vel_log->print_log(welcome, true);

    if (default_cmd && !default_cmd->empty()) {
        try {
            run_default_cmd(*default_cmd);
        } catch (const platform::Interrupted&) {
            // An interrupted list ends the run, as exit does.
            do_exit("");
        }
        return true;
    }
    while (true) {
        try {
            auto line = platform::read_input_line(std::string(prompt));
            if (!line) {
                // End of input ends the program as exit does; the prompt's line is closed first.
                platform::stdout_terminal().write("\n");
                return do_exit("");
            }
            if (run_line(*line) == true) return true;
        } catch (const platform::Interrupted&) {
            vel_log->print_log("\nType 'exit' to quit...", true);
        }
    }
}
