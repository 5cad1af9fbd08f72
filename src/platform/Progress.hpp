#pragma once
// A live progress display: one task line with description, bar, percentage and time remaining,
// redrawn on its own thread. Only one display is live at a time in the process.
#include <cstdint>
#include <string>

#include "platform/Terminal.hpp"

namespace platform {

class Progress {
public:
    explicit Progress(Terminal& out = stdout_terminal());
    ~Progress();  // stops the display if it is still live
    Progress(const Progress&) = delete;
    Progress& operator=(const Progress&) = delete;

    // Throws std::runtime_error when another display is live.
    void start();
    // `unit` "B" shows sizes in human units; a total of 0 means unknown.
    void add_task(std::string description, std::uint64_t total, std::string unit);
    // May be called from any thread.
    void advance(std::uint64_t n);
    // Leaves the final state on screen. Idempotent.
    void stop();

    std::uint64_t completed() const;
    std::uint64_t total() const;

private:
    struct State;
    State* state_;
};

}  // namespace platform
