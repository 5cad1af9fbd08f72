#pragma once
// A live progress display: one task line with description, bar, percentage and time remaining,
// redrawn on its own thread about ten times a second on a terminal. Off a terminal nothing is
// animated and the final state is written once when the display stops. A terminal shows one live
// display at a time.
#include <cstdint>
#include <memory>
#include <string>

#include "platform/Terminal.hpp"

namespace platform {

class Progress {
public:
    // Draws on `out`, which outlives the display.
    explicit Progress(Terminal& out);
    ~Progress();  // stops the display if it is still live
    Progress(const Progress&) = delete;
    Progress& operator=(const Progress&) = delete;

    // Throws std::runtime_error when a display (this one or another) is live on the terminal.
    void start();
    // Sets the display's one task, before or after start(). `unit` "B" adds the sizes in human
    // units; a total of 0 means unknown.
    void add_task(std::string description, std::uint64_t total, std::string unit);
    // May be called from any thread.
    void advance(std::uint64_t n);
    // Changes the task's total (0: unknown), as when a count that ran beside the work ends.
    void set_total(std::uint64_t total);
    // The total is exactly `total`, 0 included: a task with nothing to do is complete.
    void set_exact_total(std::uint64_t total);
    // While the total is unknown: the share of the work done as far as it can be told (0 to 1),
    // which the bar, the percentage and the time remaining follow until a total is set.
    void set_estimate(double share);
    // Leaves the final state on screen. Idempotent, and safe from any thread: once it returns,
    // the final state is drawn and the display draws nothing more.
    void stop();

    std::uint64_t completed() const;
    std::uint64_t total() const;
    // The task's line as it stands now, without escape codes.
    std::string line() const;

private:
    struct State;
    std::unique_ptr<State> state_;
};

// Decimal units as download tools show them: "1 byte", "512 bytes", "1.0 kB", "12.3 MB".
std::string human_size(std::uint64_t bytes);
// "0:01:05", or "-:--:--" when unknown (negative).
std::string remaining_text(double seconds);

}  // namespace platform
