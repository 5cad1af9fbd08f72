#pragma once
// The pieces of a toolchain launch, each by itself so that it can be checked: the environment
// of the launched shell and the session it opens (title, banner, the command file's lines).
// VelCtrl::launch_toolchain puts them together; the platform renders the session.
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Launch.hpp"

class VelLogger;

namespace vel_launch {

// The six configured tool paths, each of which may hold "{toolchain_ver}".
struct ToolPaths {
    std::string path;
    std::string git_exe_path;
    std::string git_template_dir;
    std::string python_home;
    std::string python_path;
    std::string zephyr_sdk_path;
};

// `text` with every "{toolchain_ver}" replaced by `velsky_ver`, as plain text.
std::string with_version(std::string_view text, std::string_view velsky_ver);

// `env` (a copy of the program's environment) with the launched shell's variables set; the
// earlier PATH and PROMPT are kept in VELSKY_OLD_PATH and VELSKY_OLD_PS1. The version's folder
// goes in front of PATH with `separator` between.
platform::Environment shell_environment(platform::Environment env, const std::string& velsky_ver,
                                        const ToolPaths& tools,
                                        char separator = platform::path_list_separator());

// A command file that is there but cannot be read as UTF-8 text; the message says why.
class CommandFileError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The lines of the command file, in order, each without white space at either end; none when
// `cmd_file` is empty or names nothing. A byte-order mark stays at the front of the first line.
std::vector<std::string> command_file_lines(const std::string& cmd_file);

// The session every launched shell opens: the window title with the version, the banner and
// the closing hint, then `commands`.
platform::Session session(platform::Environment env, std::vector<std::string> commands,
                          bool no_popup);

// What a launch reads of the toolchain manager.
struct Launcher {
    std::string toolchain_path;
    ToolPaths tools;
    VelLogger& vel_log;
    // The program that plays the command interpreter.
    std::string interpreter = platform::system_interpreter();
};

// Opens the shell for `velsky_ver`; false only when nothing of that name is in the toolchain
// folder, when the command file cannot be read, or when the interpreter cannot be started.
bool launch_toolchain(const Launcher& launcher, const std::string& velsky_ver,
                      const std::string& cmd_file, bool no_popup);

}  // namespace vel_launch
