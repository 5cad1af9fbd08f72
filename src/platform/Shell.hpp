#pragma once
// Command lines for the system command interpreter that start a program and wait for its end.
#include <string>
#include <string_view>

namespace platform {

// The Windows form: Start /W "<title>" "<program>", nothing else added or escaped.
namespace win_shell {
std::string start_wait_command(std::string_view title, std::string_view program);
}  // namespace win_shell

// The POSIX form for /bin/sh: the program path, quoted, run in the foreground. There is no
// window, so the title is not used.
namespace posix_shell {
std::string start_wait_command(std::string_view title, std::string_view program);
// `text` as one word of /bin/sh: single quotes keep every byte literal.
std::string quote(std::string_view text);
}  // namespace posix_shell

// The running platform's form.
std::string start_wait_command(std::string_view title, std::string_view program);

}  // namespace platform
