#pragma once
// The POSIX side of starting a test's child program: what the forked child needs, prepared before
// the fork, and the parent's writing to and waiting for it.
#include <chrono>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace testsupport {

class ExecImage {
public:
    // `env` entries are added to (or replace those of) the test's own environment.
    ExecImage(const std::vector<std::string>& argv, const std::map<std::string, std::string>& env);
    ExecImage(const ExecImage&) = delete;
    ExecImage& operator=(const ExecImage&) = delete;

    // In the forked child: the default SIGINT disposition and no blocked signal, as from a
    // shell, the working folder `cwd`, then the program. Never returns.
    [[noreturn]] void exec_in(const std::filesystem::path& cwd);

private:
    std::vector<std::string> argv_, env_;
    std::vector<char*> args_, envp_;
};

// Writes the whole text to `fd`; stops quietly when the other side has gone.
void write_all(int fd, const std::string& text);
// Waits for the child's end, killing it after `timeout`; answers its wait status.
int wait_child(int pid, std::chrono::milliseconds timeout);

}  // namespace testsupport
