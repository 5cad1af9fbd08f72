/*
 * Runs a child as leader of its own session on a pseudo-terminal, whose master side the test
 * holds. A thread gathers what the child writes into out_ under m_ and wakes wait_for_output;
 * type() writes to the same master. wait() collects the child before it joins the thread, and the
 * master is closed only after that, since the thread still reads from it. screen_text works on the
 * gathered text afterwards.
 */
#include "support/Pty.hpp"

#include <fcntl.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <stdexcept>

#include "support/Exec_posix.hpp"

namespace testsupport {

PtyProgram::PtyProgram(const std::vector<std::string>& argv, const std::filesystem::path& cwd,
                       const std::map<std::string, std::string>& env) {
    // O_NOCTTY keeps the terminal from becoming the test process's own controlling terminal.
    master_ = ::posix_openpt(O_RDWR | O_NOCTTY);
    if (master_ < 0 || ::grantpt(master_) != 0 || ::unlockpt(master_) != 0)
        throw std::runtime_error("cannot open a pseudo-terminal");
    std::string slave_name = ::ptsname(master_);
    ExecImage image(argv, env);
    pid_ = ::fork();
    if (pid_ < 0) throw std::runtime_error("fork failed");
    if (pid_ == 0) {
        ::setsid();
        // Opened after setsid(), because only a session leader without a controlling terminal can
        // acquire one.
        int slave = ::open(slave_name.c_str(), O_RDWR);
        if (slave < 0) _exit(126);
        ::ioctl(slave, TIOCSCTTY, 0);
        termios t{};
        ::tcgetattr(slave, &t);
        t.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHOCTL);
        // ISIG turns a typed "\x03" into SIGINT for the foreground process group; ICANON hands
        // input over by whole lines.
        t.c_lflag |= ISIG | ICANON;
        t.c_oflag &= ~static_cast<tcflag_t>(OPOST);
        ::tcsetattr(slave, TCSANOW, &t);
        winsize size{};
        size.ws_row = 24;
        size.ws_col = 100;
        ::ioctl(slave, TIOCSWINSZ, &size);
        for (int fd = 0; fd < 3; ++fd) ::dup2(slave, fd);
        if (slave > 2) ::close(slave);
        ::close(master_);
        image.exec_in(cwd);
    }
    reader_ = std::thread([this] {
        char buf[4096];
        while (true) {
            ssize_t n = ::read(master_, buf, sizeof buf);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;  // EIO once the program and its children have closed the terminal
            std::lock_guard lock(m_);
            out_.append(buf, static_cast<size_t>(n));
            cv_.notify_all();
        }
    });
}

PtyProgram::~PtyProgram() {
    if (!waited_) wait(std::chrono::seconds(5));
    if (master_ >= 0) ::close(master_);
}

void PtyProgram::type(const std::string& text) {
    write_all(master_, text);
}

bool PtyProgram::wait_for_output(const std::string& needle, int count,
                                 std::chrono::milliseconds timeout) {
    std::unique_lock lock(m_);
    return cv_.wait_for(lock, timeout, [&] {
        size_t n = 0;
        for (auto at = out_.find(needle); at != std::string::npos;
             at = out_.find(needle, at + needle.size()))
            ++n;
        return n >= static_cast<size_t>(count);
    });
}

std::string PtyProgram::out() const {
    std::lock_guard lock(m_);
    return out_;
}

int PtyProgram::wait(std::chrono::milliseconds timeout) {
    // The child can be collected only once, so later calls answer the stored status.
    if (waited_) return status_;
    int status = wait_child(pid_, timeout);
    waited_ = true;
    if (reader_.joinable()) reader_.join();
    // Death by a signal, the kill after a time-out included, gives -1.
    status_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return status_;
}

std::string screen_text(const std::string& raw) {
    std::string out;
    size_t line_start = 0;
    for (size_t i = 0; i < raw.size();) {
        // Tested before the general escape case, which would drop only the sequence and keep the
        // old text: "10%\r\x1b[2K20%" becomes "20%".
        if (raw.compare(i, 5, "\r\x1b[2K") == 0) {  // the line is cleared: drop what it held
            out.resize(line_start);
            i += 5;
        } else if (raw[i] == '\x1b' && i + 1 < raw.size() && raw[i + 1] == '[') {
            // Skips parameters up to the final letter, so "\x1b[31mred" leaves "red"; an
            // unfinished sequence swallows the rest.
            size_t j = i + 2;
            while (j < raw.size() && !std::isalpha(static_cast<unsigned char>(raw[j]))) ++j;
            i = j + 1;
        } else {
            out += raw[i];
            if (raw[i] == '\n') line_start = out.size();
            ++i;
        }
    }
    return out;
}

}  // namespace testsupport
