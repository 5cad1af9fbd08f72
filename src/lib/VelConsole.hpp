#pragma once
// Runs external command lines through the system shell for the rest of the system, with attempts
// and time limits, and writes what it does to the log.
#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "lib/VelConst.hpp"

class VelHandle;
class VelLogger;

class VelConsole {
public:
    using Seconds = std::optional<double>;
    using Elapsed = std::optional<std::chrono::microseconds>;

    // `wait_interval` is the pause between polls of wait_until_done (shortened by tests only).
    explicit VelConsole(VelHandle& handle, std::chrono::milliseconds wait_interval =
                                               std::chrono::seconds(VelConst::EXEC_WAIT_INT));

    // (exit status, standard output bytes); (-1, "") when the time limit passed, after the whole
    // process tree has been ended.
    std::pair<int, std::string> run_with_timeout(const std::string& command,
                                                 Seconds timeout = std::nullopt);
    // (0, elapsed time) after the first attempt that ends with status 0, otherwise (-1, none).
    std::pair<int, Elapsed> exec_cmd_with_time(const std::string& cmd, int retry_times = 1,
                                               Seconds timeout = std::nullopt);
    // (exit status, output and error output as text), or (-1, "") on failure.
    std::pair<int, std::string> exec_cmd_with_output(const std::string& cmd);
    // Runs in the program's own console; the exit status, or -1 on failure.
    int exec_cmd(const std::string& cmd);
    // True once the image has left the process list; false after the last poll.
    bool wait_until_done(const std::string& img_name);

    VelLogger& vel_log;

private:
    std::chrono::milliseconds wait_interval_;
};

// Bytes in the escaped one-line form b'...': quotes chosen as Python chooses them for a bytes
// value, backslash, tab, line feed and carriage return escaped, other non-printable bytes as \xNN.
std::string bytes_literal(std::string_view bytes);
