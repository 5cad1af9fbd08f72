#include "lib/VelConsole.hpp"

#include "platform/PyRepr.hpp"

#include <algorithm>
#include <cmath>

#include "lib/VelHandle.hpp"
#include "lib/VelLogger.hpp"
#include "platform/Encoding.hpp"
#include "platform/Process.hpp"

namespace {

// None means waiting without a limit, and a negative time counts as zero. Rounding up keeps a tiny
// limit from becoming zero: 0.0004 seconds gives 1 millisecond.
std::optional<std::chrono::milliseconds> to_limit(VelConsole::Seconds timeout) {
    if (!timeout) return std::nullopt;
    return std::chrono::milliseconds(
        static_cast<long long>(std::ceil(std::max(*timeout, 0.0) * 1000.0)));
}

// Line ends of every kind become line feeds, and one final line feed goes.
std::string as_text_lines(const std::string& bytes) {
    std::string text = platform::system_to_utf8(bytes);
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\r') {
            out += text[i];
            continue;
        }
        out += '\n';
        // Skips the line feed of a pair, so "a\r\nb\r\n" becomes two lines and not four; the final
        // line feed is then dropped, leaving "a\nb".
        if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
    }
    if (!out.empty() && out.back() == '\n') out.pop_back();
    return out;
}

}  // namespace

// Keeps a reference to the handle's logger, which must exist already and outlive this object.
VelConsole::VelConsole(VelHandle& handle, std::chrono::milliseconds wait_interval)
    : vel_log(*handle.vel_log), wait_interval_(wait_interval) {}

std::pair<int, std::string> VelConsole::run_with_timeout(const std::string& command,
                                                         Seconds timeout) {
    platform::Child child(platform::ChildSpec::shell(command, platform::ChildStreams::Separate));
    if (child.wait(to_limit(timeout))) return {child.exit_status(), child.output()};
    vel_log.print_log("Timeout expired");
    child.end_tree();
    return {-1, ""};
}

std::pair<int, VelConsole::Elapsed> VelConsole::exec_cmd_with_time(const std::string& cmd,
                                                                   int retry_times,
                                                                   Seconds timeout) {
    vel_log.print_log("Cmd [" + cmd + "]");
    // Counts attempts in total, not extra ones: 1 runs the command once, and 0 runs nothing and
    // gives -1. A timeout arrives as status -1 and is retried like any other failure.
    for (int n = 0; n < retry_times; ++n) {
        try {
            const auto start_time = std::chrono::system_clock::now();
            auto [exitcode, output] = run_with_timeout(cmd, timeout);
            const auto delta = std::chrono::duration_cast<std::chrono::microseconds>(
                std::chrono::system_clock::now() - start_time);
            // The time covers the successful attempt alone, not the failed ones before it.
            if (exitcode == 0) return {0, delta};
            vel_log.print_log("Cmd [" + cmd + "] Error (retry:" + std::to_string(n) + ") (" +
                              std::to_string(exitcode) + ", " +
                              (output.empty() ? "" : bytes_literal(output)) + ")");
        } catch (const std::exception& e) {
            vel_log.print_log(cmd + " exception: " + e.what());
        }
    }
    return {-1, std::nullopt};
}

std::pair<int, std::string> VelConsole::exec_cmd_with_output(const std::string& cmd) {
    vel_log.print_log("Cmd [" + cmd + "]");
    try {
        platform::Child child(platform::ChildSpec::shell(cmd, platform::ChildStreams::Joined));
        child.wait();
        return {child.exit_status(), as_text_lines(child.output())};
    } catch (const std::exception& e) {
        vel_log.print_log(cmd + " exception: " + e.what());
        return {-1, ""};
    }
}

int VelConsole::exec_cmd(const std::string& cmd) {
    try {
        vel_log.print_log("Cmd [" + cmd + "]");
        platform::Child child(platform::ChildSpec::shell(cmd, platform::ChildStreams::Inherited));
        child.wait();
        const int exitcode = child.exit_status();
        vel_log.print_log("Cmd [" + cmd + "] Error (" + std::to_string(exitcode) + ")");
        return exitcode;
    } catch (const std::exception& e) {
        vel_log.print_log(cmd + " exception: " + e.what());
        return -1;
    }
}

bool VelConsole::wait_until_done(const std::string& img_name) {
    for (int poll = 0; poll < VelConst::EXEC_WAIT_INT; ++poll) {
        auto [status, output] = exec_cmd_with_output(platform::process_list_command(img_name));
        // The status matters because a listing that could not run gives -1 with empty output,
        // which lacks the name and would otherwise pass for a finished process.
        if (status == 0 && output.find(img_name) == std::string::npos) {
            vel_log.print_log(img_name + " Done");
            return true;
        }
        vel_log.print_log(img_name + " Processing...");
        // Pauses after each unsuccessful poll, including the last, so the pauses add up to
        // EXEC_WAIT_INT times the interval before the timeout.
        platform::sleep_interruptible(wait_interval_);
    }
    vel_log.print_log(img_name + " Timeout");
    return false;
}

std::string bytes_literal(std::string_view bytes) {
    return platform::py_bytes_repr(bytes);
}
