#pragma once
// A terminal whose output a test can read while other threads write to it.
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <string_view>

#include "platform/Terminal.hpp"

namespace testsupport {

struct Screen {
    std::mutex m;
    std::condition_variable changed;
    std::string out;
    platform::Terminal terminal;

    Screen(bool tty, int width)
        : terminal(
              [this](std::string_view s) {
                  std::lock_guard lock(m);
                  out.append(s);
                  changed.notify_all();
              },
              tty, width) {}

    std::string text() {
        std::lock_guard lock(m);
        return out;
    }
    size_t count(const std::string& needle) {
        std::lock_guard lock(m);
        size_t n = 0;
        for (auto at = out.find(needle); at != std::string::npos; at = out.find(needle, at + 1))
            ++n;
        return n;
    }
    // Waits until the output holds `needle`.
    bool wait_for(const std::string& needle) {
        std::unique_lock lock(m);
        return changed.wait_for(lock, std::chrono::seconds(10),
                                [&] { return out.find(needle) != std::string::npos; });
    }
    // Waits until the output holds `n` redraws of the live line.
    bool wait_for_frames(size_t n) {
        std::unique_lock lock(m);
        return changed.wait_for(lock, std::chrono::seconds(10), [&] {
            size_t k = 0;
            for (auto at = out.find("\r\x1b[2K"); at != std::string::npos;
                 at = out.find("\r\x1b[2K", at + 1))
                ++k;
            return k >= n;
        });
    }
};

}  // namespace testsupport
