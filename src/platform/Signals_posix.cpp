/*
 * Turns SIGINT into a flag for code that checks it and a byte in a pipe for code that waits on
 * descriptors. The handler and raise_interrupt record an interrupt the same way; clearing or
 * throwing resets the flag and then empties the pipe. The pipe is made once, by the first function
 * that needs it.
 */
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <mutex>

#include "platform/Signals.hpp"
#include "platform/Signals_posix.hpp"

namespace platform {
namespace {
std::atomic<bool> g_pending{false};
int g_pipe[2] = {-1, -1};

void on_sigint(int) {
    // The flag is stored before the byte is written, so a waiter woken by the pipe finds it set.
    g_pending.store(true);
    if (g_pipe[1] >= 0) {
        char b = 1;
        [[maybe_unused]] auto n = ::write(g_pipe[1], &b, 1);
    }
}

void make_pipe() {
    static std::once_flag once;
    std::call_once(once, [] {
        if (::pipe(g_pipe) == 0) {
            // Neither end may block: a full pipe would hang the handler, and the drain loop reads
            // until nothing is left.
            for (int fd : g_pipe) {
                ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
                ::fcntl(fd, F_SETFD, FD_CLOEXEC);
            }
        }
    });
}
}  // namespace

void open_missing_standard_streams() {
    for (int fd = 0; fd <= 2; ++fd) {
        if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
        // The lowest free descriptor is this one, since the ones below it are open by now.
        int null = ::open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
        if (null >= 0 && null != fd) {
            ::dup2(null, fd);
            ::close(null);
        }
    }
}

void install_interrupt_handler() {
    // The pipe comes first because the handler may run as soon as sigaction has installed it.
    make_pipe();
    struct sigaction sa {};
    sa.sa_handler = on_sigint;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = 0;  // no SA_RESTART: a blocking read ends with EINTR
    sigaction(SIGINT, &sa, nullptr);
}

bool interrupt_pending() {
    return g_pending.load();
}

void clear_interrupt() {
    g_pending.store(false);
    signals_posix::drain_interrupt_fd();
}

void throw_if_interrupted() {
    if (g_pending.exchange(false)) {
        signals_posix::drain_interrupt_fd();
        throw Interrupted();
    }
}

void raise_interrupt() {
    make_pipe();
    on_sigint(SIGINT);
}

namespace signals_posix {
int interrupt_fd() {
    make_pipe();
    return g_pipe[0];
}
void drain_interrupt_fd() {
    char buf[64];
    if (g_pipe[0] >= 0)
        while (::read(g_pipe[0], buf, sizeof buf) > 0) {
        }
}
}  // namespace signals_posix

}  // namespace platform
