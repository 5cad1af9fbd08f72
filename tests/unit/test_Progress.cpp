/*
 * Checks the progress display: the texts for sizes and times, the line built from a task's state,
 * and what reaches the terminal. Screen stands for a terminal of a chosen width, live or not, and
 * collects what is written. Many tests read line() without start(), which gives the plain text
 * with no drawing involved; the others start the display and look at the collected output.
 */
#include "platform/Progress.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <regex>
#include <stdexcept>
#include <thread>
#include <vector>

#include "support/Screen.hpp"

using namespace platform;
using testsupport::Screen;

namespace {

// The bar glyph takes several bytes in UTF-8, so the string constructor that repeats a single char
// cannot build it. n counts glyphs, not bytes.
std::string repeat(std::string_view glyph, int n) {
    std::string s;
    for (int i = 0; i < n; ++i) s += glyph;
    return s;
}

}  // namespace

TEST(HumanSize, DecimalUnits) {
    // Units go by 1000, with one decimal from kB upwards: 1ull << 30 is 1,073,741,824 bytes and so
    // "1.1 GB". 999'949 is just low enough not to round up to 1000.0 kB.
    const std::pair<std::uint64_t, std::string> cases[] = {
        {0, "0 bytes"},          {1, "1 byte"},          {999, "999 bytes"},
        {1000, "1.0 kB"},        {1536, "1.5 kB"},       {999'949, "999.9 kB"},
        {12'345'678, "12.3 MB"}, {1ull << 30, "1.1 GB"}, {5'000'000'000'000, "5.0 TB"},
    };
    for (const auto& [bytes, text] : cases) EXPECT_EQ(human_size(bytes), text) << bytes;
}

TEST(RemainingText, HoursMinutesSecondsOrUnknown) {
    // Parts of a second round up, so 0.2 does not look finished. Hours may pass two digits
    // (360,001 seconds is 100:00:01), and a negative value stands for an unknown time.
    const std::pair<double, std::string> cases[] = {
        {0, "0:00:00"},
        {0.2, "0:00:01"},
        {65, "0:01:05"},
        {3600, "1:00:00"},
        {100 * 3600 + 1, "100:00:01"},
        {-1, "-:--:--"},
    };
    for (const auto& [seconds, text] : cases) EXPECT_EQ(remaining_text(seconds), text) << seconds;
}

TEST(Progress, OffATerminalWritesOnlyTheFinalStateOnceAtStop) {
    Screen screen(false, 80);
    Progress p(screen.terminal);
    p.start();
    p.add_task("Downloading", 2000, "B");
    p.advance(1500);
    p.advance(500);
    EXPECT_EQ(screen.text(), "");
    p.stop();
    // A second stop must add nothing; the text below holds the line once.
    p.stop();
    EXPECT_EQ(screen.text(), "Downloading " + repeat("━", 40) + " 100% 0:00:00 2.0/2.0 kB\n");
}

TEST(Progress, LineShowsBarPercentageRemainingTimeAndSizes) {
    Screen screen(false, 80);
    Progress p(screen.terminal);
    p.add_task("Downloading", 2000, "B");
    p.advance(500);
    // 500 of 2000 is 25%, which is 10 of the 40 bar cells. The time may still be unknown, as it
    // depends on how fast the steps came.
    std::regex expected("Downloading " + repeat("━", 10) +
                        " {30}  25% (\\d+:\\d\\d:\\d\\d|-:--:--) 0\\.5/2\\.0 kB");
    EXPECT_TRUE(std::regex_match(p.line(), expected)) << p.line();

    // A new task takes the place of the old one and its count starts again: 2 of 4 fills 20 cells.
    // With the unit "file" no sizes follow the time.
    p.add_task("Installing", 4, "file");
    p.advance(2);
    std::regex files("Installing " + repeat("━", 20) + " {20}  50% (\\d+:\\d\\d:\\d\\d|-:--:--)");
    EXPECT_TRUE(std::regex_match(p.line(), files)) << p.line();
}

TEST(Progress, UnknownTotalShowsTheAmountOnlyAndCanPassAnyTotal) {
    Screen screen(false, 80);
    Progress p(screen.terminal);
    // A total of 0 means unknown: the bar is left blank and no percentage is shown.
    p.add_task("Downloading", 0, "B");
    p.advance(12'345'678);
    EXPECT_EQ(p.line(), "Downloading " + std::string(40, ' ') + " -:--:-- 12.3 MB");

    p.add_task("Downloading", 1000, "B");
    p.advance(3000);  // a decoded body is longer than its announced length
    // Bar and percentage stop at full, while the sizes show the real amounts.
    EXPECT_EQ(p.line(), "Downloading " + repeat("━", 40) + " 100% 0:00:00 3.0/1.0 kB");
}

TEST(Progress, ATotalKnownLateKeepsWhatIsDone) {
    Screen screen(false, 80);
    Progress p(screen.terminal);
    p.add_task("Installing", 0, "file");
    p.advance(3);
    p.set_total(4);
    EXPECT_EQ(p.completed(), 3u);
    // The 3 steps done before the total was known still count: 3 of 4 is 30 cells and 75%.
    std::regex files("Installing " + repeat("━", 30) + " {10}  75% (\\d+:\\d\\d:\\d\\d|-:--:--)");
    EXPECT_TRUE(std::regex_match(p.line(), files)) << p.line();
}

TEST(Progress, LineFitsANarrowTerminal) {
    Screen screen(false, 40);
    Progress p(screen.terminal);
    p.add_task("Downloading", 2'000'000, "B");
    p.advance(1'000'000);
    // One column of the 40 stays free, and the bar has to shrink for that but not vanish.
    EXPECT_LE(display_width(p.line()), 39);
    EXPECT_NE(p.line().find("━"), std::string::npos);
}

TEST(Progress, OnlyOneDisplayIsLiveAtATime) {
    Screen screen(false, 80);
    Progress first(screen.terminal), second(screen.terminal);
    first.start();
    EXPECT_THROW(second.start(), std::runtime_error);
    // Starting the same display twice is refused like starting a second one; stop() makes room
    // again.
    EXPECT_THROW(first.start(), std::runtime_error);
    first.stop();
    EXPECT_NO_THROW(second.start());
    second.stop();
}

TEST(Progress, DestructorEndsALiveDisplay) {
    Screen screen(false, 80);
    {
        Progress p(screen.terminal);
        p.start();
        p.add_task("Installing", 1, "file");
    }
    // The single line end is that of the final state, written by the destructor.
    EXPECT_EQ(screen.count("\n"), 1u);
    Progress next(screen.terminal);
    // Would throw if the destroyed display still counted as the live one.
    EXPECT_NO_THROW(next.start());
}

TEST(Progress, AdvancesFromManyThreads) {
    Screen screen(true, 80);
    Progress p(screen.terminal);
    p.start();
    p.add_task("Downloading", 8000, "B");
    std::vector<std::thread> workers;
    // Eight threads with 1000 steps each must give exactly 8000; a lost update would show as less.
    // The display is live meanwhile, so drawing goes on alongside the counting.
    for (int t = 0; t < 8; ++t)
        workers.emplace_back([&p] {
            for (int i = 0; i < 1000; ++i) p.advance(1);
        });
    for (auto& w : workers) w.join();
    p.stop();
    EXPECT_EQ(p.completed(), 8000u);
    EXPECT_EQ(p.total(), 8000u);
}

TEST(Progress, OnATerminalRedrawsOnItsOwnAndLeavesTheFinalLine) {
    Screen screen(true, 80);
    Progress p(screen.terminal);
    p.add_task("Downloading", 1000, "B");
    p.start();
    p.advance(100);
    // Nothing here asks for a drawing, so several frames can come only from the display itself.
    ASSERT_TRUE(screen.wait_for_frames(3));
    p.advance(900);
    p.stop();
    auto out = screen.text();
    std::string final_line = "Downloading \x1b[32m" + repeat("━", 40) +
                             "\x1b[0m\x1b[35m 100%\x1b[0m\x1b[36m 0:00:00\x1b[0m"
                             "\x1b[32m 1.0/1.0 kB\x1b[0m";
    // "\r\x1b[2K" goes back to the start of the line and erases it, so the final line replaces the
    // last frame; its line end then keeps it on the screen.
    EXPECT_TRUE(out.ends_with("\r\x1b[2K" + final_line + "\n")) << out;

    // Stopped: later output is ordinary lines again.
    screen.terminal.print("after");
    EXPECT_TRUE(screen.text().ends_with(final_line + "\nafter\n"));
}

TEST(Progress, OutputWhileLiveIsWrittenAboveTheLine) {
    Screen screen(true, 80);
    Progress p(screen.terminal);
    p.start();
    p.add_task("Installing", 2, "file");
    ASSERT_TRUE(screen.wait_for("Installing "));  // a frame may come before the task
    screen.terminal.print("a log line");
    auto out = screen.text();
    // The printed line first erases the live one and ends with a line break. The task's name found
    // after it shows that the line was drawn again below.
    auto at = out.rfind("\r\x1b[2Ka log line\n");
    ASSERT_NE(at, std::string::npos) << out;
    EXPECT_NE(out.find("Installing ", at), std::string::npos);
    p.stop();
}

TEST(Progress, AnEstimateShowsBarPercentageAndTimeUntilATotalIsKnown) {
    Screen screen(false, 80);
    Progress p(screen.terminal);
    p.add_task("Installing", 0, "file");
    p.advance(3);
    p.set_estimate(0.25);
    // 0.25 fills 10 cells. Unlike in the tests without an estimate, the time must be known here,
    // while total() stays 0.
    std::regex estimated("Installing " + repeat("━", 10) + " {30}  25% \\d+:\\d\\d:\\d\\d");
    EXPECT_TRUE(std::regex_match(p.line(), estimated)) << p.line();
    EXPECT_EQ(p.total(), 0u);

    // The counted share now replaces the estimate: 3 of 6 gives 20 cells and 50%.
    p.set_exact_total(6);
    std::regex counted("Installing " + repeat("━", 20) + " {20}  50% \\d+:\\d\\d:\\d\\d");
    EXPECT_TRUE(std::regex_match(p.line(), counted)) << p.line();
    EXPECT_EQ(p.total(), 6u);
    EXPECT_EQ(p.completed(), 3u);
}

TEST(Progress, AnExactTotalOfZeroIsAFinishedTask) {
    Screen screen(false, 80);
    Progress p(screen.terminal);
    p.add_task("Installing", 0, "file");
    // An exact 0 says there is nothing to do, so the task is complete, whereas set_total(0) below
    // means that the total is unknown.
    p.set_exact_total(0);
    EXPECT_EQ(p.line(), "Installing " + repeat("━", 40) + " 100% 0:00:00");
    p.set_total(0);  // unknown again
    EXPECT_EQ(p.line(), "Installing " + std::string(40, ' ') + " -:--:--");
}

TEST(Progress, OnATerminalTheFirstDrawingAlreadyTellsPercentageAndTime) {
    Screen screen(true, 80);
    Progress p(screen.terminal);
    p.add_task("Installing", 0, "file");
    p.set_estimate(0);
    p.start();
    p.advance(1);
    // The first frame must already show this 10%, so nothing may be drawn between start() and this
    // call.
    p.set_estimate(0.1);
    ASSERT_TRUE(screen.wait_for_frames(1));
    p.stop();
    auto out = screen.text();
    // Cuts the output just before the second erase sequence, which leaves the first frame. If
    // there is no second one, the whole text is kept.
    auto first = out.substr(0, out.find("\r\x1b[2K", out.find("\r\x1b[2K") + 1));
    std::regex told("Installing .*  10%\x1b\\[0m\x1b\\[36m \\d+:\\d\\d:\\d\\d");
    EXPECT_TRUE(std::regex_search(first, told)) << first;
}
