/*
 * Builds a child's argument and environment arrays before the fork, so that the child itself only
 * resets signals, changes folder and executes. The pointer arrays refer into the object's own
 * strings, so the object must live until the exec. The parent then feeds the child through
 * write_all and collects it through wait_child.
 */
#include "support/Exec_posix.hpp"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <thread>

extern char** environ;

namespace testsupport {

ExecImage::ExecImage(const std::vector<std::string>& argv,
                     const std::map<std::string, std::string>& env)
    : argv_(argv) {
    for (char** e = environ; *e; ++e) {
        std::string entry = *e;
        // An inherited entry is dropped when `env` names it, so the child sees one value per
        // overridden name.
        if (!env.count(entry.substr(0, entry.find('=')))) env_.push_back(entry);
    }
    for (const auto& [k, v] : env) env_.push_back(k + "=" + v);
    // Pointers are taken only once env_ is complete: a later push_back could move the strings.
    for (auto& s : env_) envp_.push_back(s.data());
    envp_.push_back(nullptr);
    for (auto& s : argv_) args_.push_back(s.data());
    args_.push_back(nullptr);
}

void ExecImage::exec_in(const std::filesystem::path& cwd) {
    ::signal(SIGINT, SIG_DFL);
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    if (::chdir(cwd.c_str()) != 0) _exit(126);
    environ = envp_.data();
    ::execvp(args_[0], args_.data());
    _exit(127);
}

void write_all(int fd, const std::string& text) {
    const char* p = text.data();
    size_t left = text.size();
    while (left > 0) {
        ssize_t n = ::write(fd, p, left);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        p += n;
        left -= static_cast<size_t>(n);
    }
}

int wait_child(int pid, std::chrono::milliseconds timeout) {
    int status = 0;
    auto deadline = std::chrono::steady_clock::now() + timeout;
    while (::waitpid(pid, &status, WNOHANG) != pid) {
        if (std::chrono::steady_clock::now() > deadline) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, &status, 0);
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return status;
}

}  // namespace testsupport
