/*
 * Answers questions about standard output and writes to it through POSIX calls on the raw
 * descriptor, with no buffer of its own.
 */
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>

#include "platform/Terminal.hpp"

namespace platform::terminal_os {

void prepare_console() {}

bool stdout_is_terminal() {
    return isatty(STDOUT_FILENO) == 1;
}

int stdout_columns() {
    winsize ws{};
    // A failed query and a reported width of 0 both answer 0.
    if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &ws) == 0 && ws.ws_col > 0) return ws.ws_col;
    return 0;
}

void write_stdout(std::string_view utf8) {
    while (!utf8.empty()) {
        ssize_t n = ::write(STDOUT_FILENO, utf8.data(), utf8.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return;  // a closed output: nothing more can be shown
        }
        utf8.remove_prefix(static_cast<size_t>(n));
    }
}

}  // namespace platform::terminal_os
