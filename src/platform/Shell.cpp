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

// A quote inside is closed, escaped and reopened.
std::string quote(std::string_view text) {
    std::string out = "'";
    for (char c : text) {
        if (c == '\'') {
            out += "'\\''";
        } else {
            out += c;
        }
    }
    return out + "'";
}

std::string start_wait_command(std::string_view /*title*/, std::string_view program) {
    return quote(program);
}

}  // namespace posix_shell

}  // namespace platform
