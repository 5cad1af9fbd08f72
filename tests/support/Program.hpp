#pragma once
// Runs a program as a child process with piped standard streams, for end-to-end tests (a Linux
// program: for the Windows build it drives velskyutil.exe under Wine).
// The program under test is VELSKY_PROGRAM (default: the built velskyutil), started through
// VELSKY_PROGRAM_WRAPPER when that is set (for instance "wine" for the Windows build). What a
// Windows program (an .exe) writes is read with its CR LF line ends as "\n".
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace testsupport {

struct Finished {
    int status = -1;  // exit status, or -1 when killed by a signal
    int signal = 0;   // the signal that ended it, if any
    std::string out, err;
};

class ChildProgram {
public:
    // `env` entries are added to (or replace those of) the test's own environment.
    ChildProgram(const std::vector<std::string>& argv, const std::filesystem::path& cwd,
                 const std::map<std::string, std::string>& env = {});
    ~ChildProgram();
    ChildProgram(const ChildProgram&) = delete;
    ChildProgram& operator=(const ChildProgram&) = delete;

    void write(const std::string& text);
    void close_stdin();
    void send_signal(int sig);
    // Waits until standard output holds `needle` `count` times; false on time-out.
    bool wait_for_output(const std::string& needle, int count = 1,
                         std::chrono::milliseconds timeout = std::chrono::seconds(20));
    std::string out() const;
    // Waits for the end (kills the child after `timeout`) and answers what it wrote.
    Finished wait(std::chrono::milliseconds timeout = std::chrono::seconds(60));
    int pid() const { return pid_; }

private:
    void reader(int fd, std::string& into);
    void append(std::string& into, const char* bytes, size_t n);
    int pid_ = -1;
    int in_ = -1;
    mutable std::mutex m_;
    std::condition_variable cv_;
    std::string out_, err_;
    std::thread out_reader_, err_reader_;
    bool waited_ = false;
    bool crlf_ = false;  // a Windows program: its text streams end lines with CR LF
};

// Whether the program under test is a Windows program (VELSKY_PROGRAM names an .exe).
bool windows_program();
// `text` as the program under test shows a log message: each "/" as its path separator.
std::string as_program_logs(std::string text);
// `text` as the program's log file holds it: in the system's text encoding with the platform's
// line ends. For the Windows program that is code page 1252 (Wine's default, as here), which
// holds only part of Unicode: a character beyond it is an error of the test.
std::string as_program_log_file_text(const std::string& utf8);
// The Windows program's drive C: as a folder here (in the Wine prefix: WINEPREFIX, or ~/.wine).
std::filesystem::path wine_c_drive();

// The command that starts the program under test, followed by `args`.
std::vector<std::string> program_command(const std::vector<std::string>& args);
// A copy of the program under test in `folder`, so that the folder serves as its program
// folder (conf/, version.txt, the driver programs); answers the command that starts the copy.
std::vector<std::string> install_program(const std::filesystem::path& folder);
// The same, with a configuration whose download and toolchain folders lie under `data` and no
// server settings file, so that the program never reaches out to a network.
std::vector<std::string> install_test_program(const std::filesystem::path& folder,
                                              const std::filesystem::path& data);
// The text of that configuration, with the download and toolchain folders given.
std::string test_env_conf(const std::filesystem::path& download,
                          const std::filesystem::path& toolchain);
// Runs the program to its end with `input` on its standard input.
Finished run_program(const std::vector<std::string>& args, const std::filesystem::path& cwd,
                     const std::string& input = "",
                     const std::map<std::string, std::string>& env = {});

}  // namespace testsupport
