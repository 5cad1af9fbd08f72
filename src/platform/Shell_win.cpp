/*
 * Routes the platform-neutral call to the win_shell form of the command.
 */
#include "platform/Shell.hpp"

namespace platform {

std::string start_wait_command(std::string_view title, std::string_view program) {
    return win_shell::start_wait_command(title, program);
}

}  // namespace platform
