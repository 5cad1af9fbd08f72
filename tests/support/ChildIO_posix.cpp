/*
 * Swaps standard input for a pipe that already holds the typed text, and reads a FIFO under a time
 * limit. StdinFeed keeps a duplicate of the old descriptor and its destructor puts it back, so
 * nested feeds must end in reverse order. The FIFO functions share no state, but make_fifo has to
 * run before read_fifo opens the path.
 */
#include "support/ChildIO_posix.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <stdexcept>

namespace testsupport {

StdinFeed::StdinFeed(const std::string& typed) {
    int fds[2];
    if (::pipe(fds) != 0) throw std::runtime_error("pipe failed");
    // Written whole before anyone reads, so it must fit the pipe's buffer.
    auto written = ::write(fds[1], typed.data(), typed.size());
    ::close(fds[1]);
    // The write end is closed by now, so a child reading past the text meets end of file instead
    // of waiting.
    if (written != static_cast<ssize_t>(typed.size())) {
        ::close(fds[0]);
        throw std::runtime_error("write failed");
    }
    saved_ = ::dup(STDIN_FILENO);
    ::dup2(fds[0], STDIN_FILENO);
    ::close(fds[0]);
}

StdinFeed::~StdinFeed() {
    if (saved_ >= 0) {
        ::dup2(saved_, STDIN_FILENO);
        ::close(saved_);
    }
}

void make_fifo(const std::filesystem::path& path) {
    if (::mkfifo(path.c_str(), 0600) != 0) throw std::runtime_error("mkfifo failed");
}

std::string read_fifo(const std::filesystem::path& path, std::chrono::milliseconds limit) {
    // Not blocking on open: a FIFO without a writer shows neither data nor its end to poll().
    int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK);
    if (fd < 0) throw std::runtime_error("open failed");
    std::string data;
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (true) {
        // Rounded up, so 0.4 ms left polls for 1 ms rather than counting as no time.
        auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline -
                                                                 std::chrono::steady_clock::now());
        pollfd p{fd, POLLIN, 0};
        if (left.count() <= 0 || ::poll(&p, 1, static_cast<int>(left.count())) != 1) break;
        char buf[4096];
        ssize_t n = ::read(fd, buf, sizeof buf);
        if (n <= 0) break;
        data.append(buf, static_cast<size_t>(n));
    }
    ::close(fd);
    return data;
}

}  // namespace testsupport
