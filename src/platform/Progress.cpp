/*
 * Keeps two counters and a description, and turns them into one line of text with a bar, a
 * percentage, an estimate of the time left and, for bytes, sizes. On a terminal start() launches a
 * thread that takes a sample and redraws until stop() joins it; elsewhere no thread runs. The
 * counters are atomic, so the working threads never wait for a redraw, while the rest of the
 * shared state is used under one mutex. The estimate comes from the samples of the recent past.
 * stop() draws the final line and only then lets another display start.
 */
#include "platform/Progress.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <stdexcept>
#include <thread>

namespace platform {
namespace {

using Clock = std::chrono::steady_clock;
constexpr auto kRefresh = std::chrono::milliseconds(100);
// The speed is averaged over this window, so it follows recent changes without jumping at each
// redraw.
constexpr auto kSpeedWindow = std::chrono::seconds(30);
constexpr int kMaxBar = 40;
// Width in cells of the segment that moves through the bar while the total is unknown.
constexpr int kPulse = 10;

std::atomic<bool> g_display_live{false};

Style colour(int fg) {
    Style s;
    s.fg = fg;
    return s;
}

void add_run(StyledText& text, std::string s, int fg) {
    if (!s.empty()) text.push_back({std::move(s), colour(fg)});
}

// The suffix and divisor that `total` is shown in, shared by both sides of "done/total unit".
std::pair<std::string_view, double> unit_for(std::uint64_t total) {
    static constexpr std::string_view kSuffixes[] = {"kB", "MB", "GB", "TB", "PB", "EB"};
    double unit = 1000;
    for (auto suffix : kSuffixes) {
        // The total 12,345,678 is not below 1,000,000 but is below 1,000,000,000, so it is shown
        // in MB. EB takes whatever is left, so the loop returns at the latest there.
        if (static_cast<double>(total) < unit * 1000 || suffix == "EB") return {suffix, unit};
        unit *= 1000;
    }
    return {"EB", unit};
}

// The total alone picks the unit: 500,000 of 12,345,678 gives "0.5/12.3 MB".
std::string size_pair(std::uint64_t done, std::uint64_t total) {
    if (total < 1000) return fmt::format("{}/{} bytes", done, total);
    auto [suffix, unit] = unit_for(total);
    return fmt::format("{:.1f}/{:.1f} {}", static_cast<double>(done) / unit,
                       static_cast<double>(total) / unit, suffix);
}

}  // namespace

std::string human_size(std::uint64_t bytes) {
    if (bytes == 1) return "1 byte";
    if (bytes < 1000) return fmt::format("{} bytes", bytes);
    auto [suffix, unit] = unit_for(bytes);
    return fmt::format("{:.1f} {}", static_cast<double>(bytes) / unit, suffix);
}

std::string remaining_text(double seconds) {
    if (seconds < 0 || !std::isfinite(seconds)) return "-:--:--";
    // Rounded up, so that zero is shown only when nothing remains: 64.2 seconds become 65, shown
    // as 0:01:05.
    auto s = static_cast<std::uint64_t>(std::ceil(seconds));
    return fmt::format("{}:{:02}:{:02}", s / 3600, s / 60 % 60, s % 60);
}

struct Progress::State {
    explicit State(Terminal& t) : out(t) {}

    // Held by reference and still used by stop() in the destructor, so the terminal must outlive
    // the display.
    Terminal& out;
    std::atomic<std::uint64_t> total{0};
    std::atomic<std::uint64_t> completed{0};

    mutable std::mutex m;  // guards everything below
    std::condition_variable wake;
    std::string description;
    std::string unit;
    bool live = false;
    bool stopping = false;
    std::thread refresher;
    Clock::time_point started = Clock::now();
    // Time and completed count, oldest first; the front is the base that the speed is measured
    // from.
    std::deque<std::pair<Clock::time_point, std::uint64_t>> samples;

    double remaining_seconds(std::uint64_t done, std::uint64_t all) const;
    StyledText bar(std::uint64_t done, std::uint64_t all, int width, bool animate) const;
    StyledText render(bool animate) const;
    void take_sample();
    void refresh_loop();
};

// The result is -1 when no estimate is possible. If the oldest sample is 10 seconds old with 200
// done, and now 700 of 1200 are done, the speed is 50 a second and 10 seconds remain.
double Progress::State::remaining_seconds(std::uint64_t done, std::uint64_t all) const {
    if (all == 0) return -1;
    if (done >= all) return 0;
    auto [t0, c0] = samples.empty() ? std::pair{started, std::uint64_t{0}} : samples.front();
    double span = std::chrono::duration<double>(Clock::now() - t0).count();
    // No progress since the base means no speed to divide by; the test also keeps the unsigned
    // difference below from wrapping.
    if (span <= 0 || done <= c0) return -1;
    double speed = static_cast<double>(done - c0) / span;
    return static_cast<double>(all - done) / speed;
}

StyledText Progress::State::bar(std::uint64_t done, std::uint64_t all, int width,
                                bool animate) const {
    StyledText out;
    if (width <= 0) return out;
    auto cells = [](int n, std::string_view glyph) {
        std::string s;
        for (int i = 0; i < n; ++i) s += glyph;
        return s;
    };
    // Off a terminal the unfilled part is blank, since both parts would look alike there.
    std::string_view back = this->out.is_terminal() ? "━" : " ";
    if (all == 0) {
        if (!animate) return plain_text(cells(width, back));
        auto ticks = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - started);
        // Moves one cell every 100 ms, from -10 to width - 1, so the segment slides in at the left
        // and out at the right. At -3 only its last seven cells are visible; a bar of 40 cells
        // repeats after 50 steps.
        int at = static_cast<int>(ticks.count() / 100 % (width + kPulse)) - kPulse;
        int from = std::max(at, 0), to = std::clamp(at + kPulse, 0, width);
        add_run(out, cells(from, "━"), 90);
        add_run(out, cells(to - from, "━"), 35);
        add_run(out, cells(width - to, "━"), 90);
        return out;
    }
    // More may be completed than the total says, so the ratio is capped to keep the bar within its
    // width.
    double ratio = std::min(1.0, static_cast<double>(done) / static_cast<double>(all));
    int full = static_cast<int>(ratio * width);
    // The half glyph doubles the resolution: 3 of 8 in 20 cells is 7.5, drawn as 7 full cells, one
    // half and 12 unfilled.
    bool half = full < width && ratio * width - full >= 0.5;
    int fill_colour = done >= all ? 32 : 35;
    add_run(out, cells(full, "━") + (half ? "╸" : ""), fill_colour);
    add_run(out, cells(width - full - (half ? 1 : 0), back), 90);
    return out;
}

// Reads both counters once, so that percentage, bar and sizes agree within the line. The caller
// holds the mutex.
StyledText Progress::State::render(bool animate) const {
    std::uint64_t done = completed.load(), all = total.load();
    StyledText tail;
    if (all > 0) {
        double pct = std::min(100.0, 100.0 * static_cast<double>(done) / static_cast<double>(all));
        // Rounded down, so that 999 of 1000 shows 99% and not 100%.
        tail.push_back({fmt::format(" {:>3.0f}%", std::floor(pct)), colour(35)});
    }
    tail.push_back({" " + remaining_text(remaining_seconds(done, all)), colour(36)});
    if (unit == "B")
        tail.push_back({" " + (all > 0 ? size_pair(done, all) : human_size(done)), colour(32)});

    StyledText line = plain_text(description + " ");
    // The bar gets what the texts leave, less one column; when nothing is left, bar() returns no
    // runs.
    int room = out.width() - 1 - display_width(line) - display_width(tail);
    for (auto& run : bar(done, all, std::min(room, kMaxBar), animate)) line.push_back(run);
    for (auto& run : tail) line.push_back(run);
    return line;
}

// Needs the mutex held. The newest sample stays even when all others have left the window.
void Progress::State::take_sample() {
    auto now = Clock::now();
    samples.emplace_back(now, completed.load());
    while (samples.size() > 1 && now - samples.front().first > kSpeedWindow) samples.pop_front();
}

void Progress::State::refresh_loop() {
    std::unique_lock lock(m);
    while (!stopping) {
        take_sample();
        out.set_live_line(out.render(render(true)));
        // The wait releases the mutex, which is otherwise held while drawing, and ends early once
        // stop() sets the flag.
        wake.wait_for(lock, kRefresh, [this] { return stopping; });
    }
}

Progress::Progress(Terminal& out) : state_(std::make_unique<State>(out)) {}

Progress::~Progress() {
    stop();
}

void Progress::start() {
    // Test and set are one step, so two threads cannot both become the live display.
    if (g_display_live.exchange(true))
        throw std::runtime_error("Only one live display may be active at once");
    std::lock_guard lock(state_->m);
    state_->live = true;
    state_->stopping = false;
    state_->started = Clock::now();
    state_->samples.clear();
    if (state_->out.is_terminal())
        state_->refresher = std::thread([s = state_.get()] { s->refresh_loop(); });
}

void Progress::add_task(std::string description, std::uint64_t total, std::string unit) {
    std::lock_guard lock(state_->m);
    state_->description = std::move(description);
    state_->unit = std::move(unit);
    state_->total = total;
    state_->completed = 0;
}

void Progress::advance(std::uint64_t n) {
    state_->completed.fetch_add(n);
}

void Progress::set_total(std::uint64_t total) {
    state_->total = total;
}

void Progress::stop() {
    auto& s = *state_;
    {
        // This lock must be released before the join, because the refresher needs the mutex to
        // wake up and see the flag.
        std::lock_guard lock(s.m);
        if (!s.live) return;
        s.stopping = true;
    }
    s.wake.notify_all();
    if (s.refresher.joinable()) s.refresher.join();
    {
        std::lock_guard lock(s.m);
        s.take_sample();
        // Without animation an unknown total gives an evenly coloured bar instead of a segment
        // frozen midway.
        auto final_line = s.out.render(s.render(false));
        if (s.out.is_terminal()) {
            s.out.set_live_line(final_line);
            s.out.end_live_line();
        } else {
            s.out.write(final_line + "\n");
        }
        s.live = false;
    }
    // Cleared last, so that no other display can start before this one's final line is out.
    g_display_live = false;
}

std::uint64_t Progress::completed() const {
    return state_->completed.load();
}
std::uint64_t Progress::total() const {
    return state_->total.load();
}

std::string Progress::line() const {
    std::lock_guard lock(state_->m);
    return to_plain(state_->render(false));
}

}  // namespace platform
