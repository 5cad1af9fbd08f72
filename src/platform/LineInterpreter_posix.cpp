#include <poll.h>
#include <unistd.h>

#include <cerrno>

#include "platform/LineInterpreter.hpp"
#include "platform/Signals.hpp"
#include "platform/Signals_posix.hpp"
#include "platform/Terminal.hpp"

namespace platform {

std::optional<std::string> read_input_line(const std::string& prompt) {
    stdout_terminal().write(prompt);
    std::string line;
    // Byte by byte, so that nothing past the line is taken from a child that shares stdin.
    while (true) {
        throw_if_interrupted();
        pollfd fds[2] = {{STDIN_FILENO, POLLIN, 0}, {signals_posix::interrupt_fd(), POLLIN, 0}};
        int r = ::poll(fds, 2, -1);
        if (r < 0) {
            if (errno == EINTR) continue;
            return std::nullopt;
        }
        if (fds[0].revents & POLLNVAL) return std::nullopt;  // no standard input at all
        if (fds[1].revents & POLLIN) {
            throw_if_interrupted();
            signals_posix::drain_interrupt_fd();
            continue;
        }
        char c;
        ssize_t n = ::read(STDIN_FILENO, &c, 1);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            if (line.empty()) return std::nullopt;
            return line;
        }
        if (c == '\n') break;
        line += c;
    }
    if (!line.empty() && line.back() == '\r') line.pop_back();
    return line;
}

}  // namespace platform
