/*
 * Draws one task's progress as a single terminal line and works out the time remaining from the
 * recent pace. Workers change atomic counters without a lock, while the description, the samples
 * and the live flags are guarded by a mutex. Once started on a terminal, a thread wakes at each
 * refresh, samples the counters, renders the line and hands it over; off a terminal there is no
 * thread. Stopping signals and joins that thread, draws the last state and then gives up the claim
 * on the terminal, so that a later start can take it.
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
constexpr auto kSpeedWindow = std::chrono::seconds(30);
constexpr int kMaxBar = 40;
constexpr int kPulse = 10;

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
        // 12,300,000 is not below 1,000 kB but is below 1,000 MB, so it is shown in MB. EB ends
        // the search, as a 64-bit count reaches only about 18.4 EB.
        if (static_cast<double>(total) < unit * 1000 || suffix == "EB") return {suffix, unit};
        unit *= 1000;
    }
    return {"EB", unit};
}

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
    // NaN and positive infinity pass the first comparison, and neither may reach the integer cast
    // below.
    if (seconds < 0 || !std::isfinite(seconds)) return "-:--:--";
    // Rounding up keeps 0:00:00 for when nothing is left: 64.2 seconds becomes 65 and reads
    // "0:01:05".
    auto s = static_cast<std::uint64_t>(std::ceil(seconds));
    return fmt::format("{}:{:02}:{:02}", s / 3600, s / 60 % 60, s % 60);
}

struct Progress::State {
    explicit State(Terminal& t) : out(t) {}

    Terminal& out;
    std::atomic<std::uint64_t> total{0};
    std::atomic<std::uint64_t> completed{0};
    std::atomic<bool> exact{false};  // a total of 0 is known, not unknown
    // While the total is unknown, the estimated share done in millionths; kNoEstimate: none.
    static constexpr std::uint64_t kNoEstimate = UINT64_MAX, kWhole = 1'000'000;
    std::atomic<std::uint64_t> estimate{kNoEstimate};

    // Taken before m where both are held. m cannot do this job, since stop() has to let go of it
    // while the thread finishes.
    std::mutex stop_m;     // one stop at a time: a second caller returns once the first is final
    mutable std::mutex m;  // guards everything below
    std::condition_variable wake;
    std::string description;
    std::string unit;
    bool live = false;
    bool stopping = false;
    std::thread refresher;
    Clock::time_point started = Clock::now();
    struct Sample {
        Clock::time_point at;
        std::uint64_t completed, estimate;
    };
    std::deque<Sample> samples;

    // What the bar and the percentage show: done out of all, with all 0 when unknown.
    std::pair<std::uint64_t, std::uint64_t> shown() const;
    double remaining_seconds(std::uint64_t done, std::uint64_t all, bool estimated) const;
    StyledText bar(std::uint64_t done, std::uint64_t all, int width, bool animate) const;
    StyledText render(bool animate) const;
    void take_sample();
    void refresh_loop();
};

std::pair<std::uint64_t, std::uint64_t> Progress::State::shown() const {
    std::uint64_t done = completed.load(), all = total.load(), share = estimate.load();
    // An exact total of 0 also returns all as 0, so callers check exact to tell it from an unknown
    // total.
    if (all > 0 || exact) return {done, all};
    if (share != kNoEstimate) return {share, kWhole};
    return {done, 0};
}

// Negative means unknown. The pace runs from the oldest sample kept: 2,000 done 10 seconds ago and
// 5,000 now is 300 a second, so a total of 11,000 leaves 20 seconds.
double Progress::State::remaining_seconds(std::uint64_t done, std::uint64_t all,
                                          bool estimated) const {
    if (all == 0) return exact ? 0 : -1;
    // done can pass all, and the unsigned subtraction at the end would then wrap.
    if (done >= all) return 0;
    auto t0 = started;
    std::uint64_t c0 = 0;
    if (!samples.empty()) {
        t0 = samples.front().at;
        c0 = estimated ? samples.front().estimate : samples.front().completed;
        // A sample from before the first estimate holds the marker, the largest value there is;
        // left alone, done could never exceed it and no time would show.
        if (c0 == kNoEstimate) c0 = 0;
    }
    double span = std::chrono::duration<double>(Clock::now() - t0).count();
    // No progress since that sample, or a count that add_task() has reset below it, gives no pace
    // to divide by.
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
    if (all == 0 && !exact) {
        if (!animate) return plain_text(cells(width, back));
        auto ticks = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - started);
        // The pulse moves one cell per 100 ms of elapsed time, however often it is drawn. At width
        // 40 it runs from -10, fully off the left edge, to 39, and starts over every 5 seconds.
        int at = static_cast<int>(ticks.count() / 100 % (width + kPulse)) - kPulse;
        int from = std::max(at, 0), to = std::clamp(at + kPulse, 0, width);
        add_run(out, cells(from, "━"), 90);
        add_run(out, cells(to - from, "━"), 35);
        add_run(out, cells(width - to, "━"), 90);
        return out;
    }
    double ratio =
        all == 0 ? 1.0 : std::min(1.0, static_cast<double>(done) / static_cast<double>(all));
    int full = static_cast<int>(ratio * width);
    // 5 of 16 at width 40 is 12.5 cells: 12 full ones, one half glyph and 27 behind them.
    bool half = full < width && ratio * width - full >= 0.5;
    int fill_colour = done >= all ? 32 : 35;
    add_run(out, cells(full, "━") + (half ? "╸" : ""), fill_colour);
    add_run(out, cells(width - full - (half ? 1 : 0), back), 90);
    return out;
}

// The caller holds m. The tail is built before the bar because the bar gets the width that the
// texts leave.
StyledText Progress::State::render(bool animate) const {
    auto [done, all] = shown();
    bool estimated = total.load() == 0 && !exact && all > 0;
    StyledText tail;
    if (all > 0 || exact) {
        double pct = all == 0 ? 100.0
                              : std::min(100.0, 100.0 * static_cast<double>(done) /
                                                    static_cast<double>(all));
        // Rounding down keeps 99.9 at 99%, where the format alone would round it to 100% before
        // the work is done.
        tail.push_back({fmt::format(" {:>3.0f}%", std::floor(pct)), colour(35)});
    }
    tail.push_back({" " + remaining_text(remaining_seconds(done, all, estimated)), colour(36)});
    if (unit == "B") {
        // Read from the counters again, since done and all may be millionths of an estimate here,
        // not bytes.
        std::uint64_t bytes = completed.load(), size = total.load();
        tail.push_back({" " + (size > 0 ? size_pair(bytes, size) : human_size(bytes)), colour(32)});
    }

    StyledText line = plain_text(description + " ");
    // One column stays free. At width 40, a description of 8 characters plus its space and a tail
    // of 13 cells leave 17 for the bar; a negative room gives no bar at all.
    int room = out.width() - 1 - display_width(line) - display_width(tail);
    for (auto& run : bar(done, all, std::min(room, kMaxBar), animate)) line.push_back(run);
    for (auto& run : tail) line.push_back(run);
    return line;
}

// The caller holds m. Dropping old samples stops at the last one, so the pace has a starting point
// even after a long gap.
void Progress::State::take_sample() {
    auto now = Clock::now();
    samples.push_back({now, completed.load(), estimate.load()});
    while (samples.size() > 1 && now - samples.front().at > kSpeedWindow) samples.pop_front();
}

// The first drawing comes one refresh after the start, when there is a pace to tell the time
// remaining by.
void Progress::State::refresh_loop() {
    std::unique_lock lock(m);
    // The wait lets go of m, so other calls get in between drawings. A timeout returns false and
    // draws; stopping returns true and ends the loop without waiting out the interval.
    while (!wake.wait_for(lock, kRefresh, [this] { return stopping; })) {
        take_sample();
        out.set_live_line(out.render(render(true)));
    }
}

Progress::Progress(Terminal& out) : state_(std::make_unique<State>(out)) {}

Progress::~Progress() {
    stop();
}

void Progress::start() {
    std::lock_guard stop_lock(state_->stop_m);
    // Claimed before any state changes, so a refused start leaves a running display as it was.
    if (!state_->out.claim_live_display())
        throw std::runtime_error("Only one live display may be active at once");
    std::lock_guard lock(state_->m);
    state_->live = true;
    state_->stopping = false;
    state_->started = Clock::now();
    state_->samples.clear();
    state_->take_sample();
    if (state_->out.is_terminal())
        state_->refresher = std::thread([s = state_.get()] { s->refresh_loop(); });
}

void Progress::add_task(std::string description, std::uint64_t total, std::string unit) {
    std::lock_guard lock(state_->m);
    state_->description = std::move(description);
    state_->unit = std::move(unit);
    state_->total = total;
    state_->completed = 0;
    state_->exact = false;
    state_->estimate = State::kNoEstimate;
}

void Progress::advance(std::uint64_t n) {
    state_->completed.fetch_add(n);
}

void Progress::set_total(std::uint64_t total) {
    state_->total = total;
    state_->exact = false;
}

void Progress::set_exact_total(std::uint64_t total) {
    state_->total = total;
    state_->exact = true;
}

void Progress::set_estimate(double share) {
    // 0.25 is stored as 250,000, which lets an estimate go through the same integer arithmetic as
    // a count.
    auto millionths = std::lround(std::clamp(share, 0.0, 1.0) * State::kWhole);
    state_->estimate = static_cast<std::uint64_t>(millionths);
}

void Progress::stop() {
    auto& s = *state_;
    std::lock_guard stop_lock(s.stop_m);
    {
        std::lock_guard lock(s.m);
        if (!s.live) return;
        s.stopping = true;
    }
    s.wake.notify_all();
    // Joined without holding m, which the thread needs to wake up and leave its loop. Off a
    // terminal there is nothing to join.
    if (s.refresher.joinable()) s.refresher.join();
    {
        std::lock_guard lock(s.m);
        s.take_sample();
        auto final_line = s.out.render(s.render(false));
        if (s.out.is_terminal()) {
            s.out.set_live_line(final_line);
            s.out.end_live_line();
        } else {
            s.out.write(final_line + "\n");
        }
        s.live = false;
    }
    // Released last, so that another display cannot claim the terminal before the final line is
    // out.
    s.out.release_live_display();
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
