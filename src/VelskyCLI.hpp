#pragma once
// The shell context: owns every service for the whole run and serves the interactive commands.
#include <filesystem>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "lib/VelEnv.hpp"
#include "lib/VelHandle.hpp"
#include "platform/ArgParser.hpp"
#include "platform/LineInterpreter.hpp"

// The folder that holds the program, resolved once at load time.
extern const std::filesystem::path ROOT_PATH;

class VelCtrl;

// The start-up could not complete; its reason has already been shown.
class StartupFailed : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct ProgramOptions {
    bool show_log = false;
    bool debug = false;
    std::optional<std::string> default_cmd;
    std::optional<std::string> workspace;
};

using platform::CommandResult;

class VelskyCLI : public platform::LineInterpreter, public VelHandle {
public:
    static constexpr std::string_view prompt = "(velskyutil) manager> ";
    static constexpr std::string_view intro =
        "Welcome to Velmora Skyfold Utility CLI. Type 'help' or '?' to list commands.\n";
    // Command name and description, in the order that help lists them.
    static const std::vector<std::pair<std::string, std::string>> commands;

    // The program's own options; `prog` is the name the program was started with.
    static platform::ArgParser program_parser(const std::string& prog);
    static ProgramOptions to_options(const platform::ParsedArgs& args);

    // How far construction goes: the whole start-up, or only up to the environment dictionary
    // (for tests of the configuration).
    enum class Stage { full, environment };

    // `root` is the program folder that the configuration is read from. A failure of the
    // start-up is shown as one error line and then passed on as StartupFailed.
    explicit VelskyCLI(const ProgramOptions& args, std::filesystem::path root = ROOT_PATH,
                       Stage stage = Stage::full);
    ~VelskyCLI() override;

    // Answers false when skipped (debug mode) or when the information file could not be fetched.
    CommandResult check_tool_update();
    CommandResult do_toolchain_install(const std::string& line);
    CommandResult do_toolchain_launch(const std::string& line);
    CommandResult do_show_version(const std::string& line);
    CommandResult do_toolchain_list(const std::string& line);
    CommandResult do_toolchain_uninstall(const std::string& line);
    CommandResult do_install_pxd(const std::string& line);
    CommandResult do_uninstall_pxd(const std::string& line);
    CommandResult do_exit(const std::string& line);
    CommandResult do_quit(const std::string& line);
    CommandResult do_help(const std::string& args);
    CommandResult postcmd(CommandResult stop, const std::string& line);
    CommandResult default_(const std::string& line) override;
    CommandResult emptyline() override;
    // Runs the command list of --default_cmd, or prompts until a command asks to stop.
    CommandResult cmdloop(std::optional<std::string> intro_text = std::nullopt);

    bool debug_mode = false;
    std::optional<std::string> default_cmd;
    std::optional<std::string> workspace;
    bool show_log = false;
    std::string toolchain_path;
    std::string download_path;
    std::string info_file;
    std::string info_file_path;
    std::filesystem::path root_path;
    VelEnv dict_env;
    // What the environment configuration file lacks of what the dictionary needs, in order.
    std::vector<std::string> env_conf_lacks;
    std::unique_ptr<VelCtrl> vel_ctrl;

    static platform::ArgParser get_arg_parser(const std::string& command);
    // The parsed options, or none after the parser's help or error texts.
    static std::optional<platform::ParsedArgs> parse_args(const std::string& command,
                                                          const std::string& line);

    // The environment dictionary from the configuration beside the program; settles debug_mode
    // and creates the download and toolchain folders. Fails with VelConfigError or
    // platform::YamlError when the configuration is unreadable or gives a value of a wrong kind.
    VelEnv init_env_config();
    platform::YamlValue load_data_from_yaml(
        const std::string& filename,
        const std::optional<std::string>& label = std::nullopt) override;

private:
    void register_commands();
    // Runs one line; an unexpected failure becomes one error line. Interrupted passes through.
    CommandResult run_line(const std::string& line);
    void run_default_cmd(const std::string& list);
    void start_services();
    CommandResult run_driver_program(const std::string& heading, bool (VelCtrl::*run)(),
                                     const std::string& failed, const std::string& done);
};
