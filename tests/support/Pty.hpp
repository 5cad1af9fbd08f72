#pragma once
// Runs a program on a pseudo-terminal, as a user at a console would (a POSIX test helper): the
// program sees a terminal on its standard streams, and Ctrl+C typed on it interrupts the
// program's process group. The terminal neither echoes input nor rewrites line ends.
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace testsupport {

class PtyProgram {
public:
    PtyProgram(const std::vector<std::string>& argv, const std::filesystem::path& cwd,
               const std::map<std::string, std::string>& env = {});
    ~PtyProgram();
    PtyProgram(const PtyProgram&) = delete;
    PtyProgram& operator=(const PtyProgram&) = delete;

    // Types `text` on the terminal ("\x03" is Ctrl+C).
    void type(const std::string& text);
    // Waits until the output holds `needle` `count` times; false on time-out.
    bool wait_for_output(const std::string& needle, int count = 1,
                         std::chrono::milliseconds timeout = std::chrono::seconds(20));
    // Everything written so far, escape sequences included.
    std::string out() const;
    // Waits for the end (kills the program after `timeout`); the exit status, or -1.
    int wait(std::chrono::milliseconds timeout = std::chrono::seconds(60));

private:
    int pid_ = -1;
    int master_ = -1;
    mutable std::mutex m_;
    std::condition_variable cv_;
    std::string out_;
    std::thread reader_;
    bool waited_ = false;
    int status_ = -1;
};

// The text as a terminal shows it at the end: escape sequences dropped, and a line that was
// cleared and redrawn ("\r" followed by the erase sequence) kept in its last form only.
std::string screen_text(const std::string& raw);

}  // namespace testsupport
