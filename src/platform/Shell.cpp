#include "platform/Shell.hpp"

namespace platform {

namespace win_shell {

std::string start_wait_command(std::string_view title, std::string_view program) {
    std::string cmd = "Start /W \"";
    cmd.append(title).append("\" \"").append(program).append("\"");
    return cmd;
}

}  // namespace win_shell

namespace posix_shell {

// Single quotes keep every byte literal; a quote inside is closed, escaped and reopened.
std::string start_wait_command(std::string_view /*title*/, std::string_view program) {
    std::string cmd = "'";
    for (char c : program) {
        if (c == '\'') {
            cmd += "'\\''";
        } else {
            cmd += c;
        }
    }
    cmd += "'";
    return cmd;
}

}  // namespace posix_shell

}  // namespace platform
