/*
 * Checks VelLogger together with the formatter and terminal sink it logs through. LoggerTest runs
 * each case in a temporary working directory, captures standard output and reads the log file
 * back, so what reached the console and what reached the file can be compared separately. The last
 * tests need no folder: they feed PathFormatter and TerminalLogSink directly and collect the
 * result in a string. Several tests depend on call order, because console state and the detail
 * form take effect at particular calls.
 */
#include "lib/VelLogger.hpp"

#include <gtest/gtest.h>

#include <regex>
#include <atomic>
#include <set>
#include <thread>

#include "platform/TerminalLogSink.hpp"
#include "support/Capture.hpp"
#include "support/TempDir.hpp"

using testsupport::StdoutCapture;

namespace {

// Splits without a trailing empty entry: "a\n\nb\n" gives "a", "" and "b". A last line with no
// line end is kept as well.
std::vector<std::string> lines_of(const std::string& text, const std::string& eol = "\n") {
    std::vector<std::string> lines;
    size_t from = 0;
    while (from < text.size()) {
        size_t nl = text.find(eol, from);
        // With no further line end the rest of the text is the last line, and the step below then
        // moves past the end and stops the loop.
        if (nl == std::string::npos) nl = text.size();
        lines.push_back(text.substr(from, nl - from));
        from = nl + eol.size();
    }
    return lines;
}

// The log file's lines end with the platform's line end (CR LF on Windows).
std::vector<std::string> file_lines_of(const std::string& text) {
    return lines_of(text, spdlog::details::os::default_eol);
}

// cwd is built from dir and must follow it. Since the logger's path is relative, each test gets a
// logs folder of its own.
class LoggerTest : public testing::Test {
  protected:
    testsupport::TempDir dir;
    testsupport::Cwd cwd{dir.path()};

    // The one log file of the run.
    std::string log_text() {
        std::vector<std::filesystem::path> files;
        for (const auto& e : std::filesystem::directory_iterator(dir / "logs"))
            files.push_back(e.path());
        // A non-fatal check, as gtest's ASSERT macros cannot be used in a function that returns a
        // value. The return below therefore has to cope with an empty list itself.
        EXPECT_EQ(files.size(), 1u);
        return files.empty() ? "" : testsupport::read_file(files.front());
    }
};

const std::regex kLine(
    R"(^\d{4}-\d\d-\d\d \d\d:\d\d:\d\d,\d{3} - DEBUG - VelLogger\.cpp:(\d+) - (.*)$)");

}  // namespace

TEST_F(LoggerTest, FileNameIsTheStartTime) {
    // Constructing the logger is enough to create the file; nothing is logged here.
    VelLogger log;
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(dir / "logs"))
        names.push_back(e.path().filename().string());
    ASSERT_EQ(names.size(), 1u);
    EXPECT_TRUE(
        std::regex_match(names[0], std::regex(R"(tool_log_\d{4}-\d\d-\d\d_\d\d-\d\d-\d\d\.log)")))
        << names[0];
    EXPECT_EQ(log.get_log_filename("2024-12-19_09-05-07"),
              std::filesystem::path("logs") / "tool_log_2024-12-19_09-05-07.log");
}

TEST_F(LoggerTest, EveryLineHasTheFormatAndOneOfTwoLocations) {
    {
        StdoutCapture out;
        VelLogger log;
        // The percent sign and the braces must come out unchanged, which shows that the message is
        // not treated as a format string.
        log.print_log("first 100% {0}");
        log.print_box("Heading");
        log.print_log("second", true);
        log.set_show_log(true);
        log.print_box("Another");
        log.print_log("third");
    }
    auto lines = file_lines_of(log_text());
    ASSERT_EQ(lines.size(), 5u);
    std::vector<std::string> messages, locations;
    for (const auto& line : lines) {
        std::smatch m;
        ASSERT_TRUE(std::regex_match(line, m, kLine)) << line;
        locations.push_back(m[1]);
        messages.push_back(m[2]);
    }
    EXPECT_EQ(messages, (std::vector<std::string>{"first 100% {0}", "Heading", "second", "Another",
                                                  "third"}));
    // Entries 0, 2 and 4 come from print_log and 1 and 3 from print_box. Each method has one
    // location, whether or not the message is forced or the console is on.
    EXPECT_EQ(locations[0], locations[2]);
    EXPECT_EQ(locations[0], locations[4]);
    EXPECT_EQ(locations[1], locations[3]);
    EXPECT_NE(locations[0], locations[1]);
}

TEST_F(LoggerTest, PrintLogReachesTheConsoleByStateAndForce) {
    struct Case {
        bool console_on, force;
        std::string shown;
    };
    // A message is shown when either flag is set, and the last row shows that both together still
    // print it once.
    const Case cases[] = {
        {false, false, ""},
        {false, true, "msg\n"},
        {true, false, "msg\n"},
        {true, true, "msg\n"},
    };
    VelLogger log;
    for (const auto& c : cases) {
        log.set_show_log(c.console_on);
        StdoutCapture out;
        log.print_log("msg", c.force);
        EXPECT_EQ(out.take(), c.shown) << c.console_on << c.force;
        // Forcing a message must not change the lasting console state.
        EXPECT_EQ(log.enable_log, c.console_on);
    }
    log.set_show_log(false);
    StdoutCapture out;
    log.print_log("after");
    EXPECT_EQ(out.take(), "") << "a forced message leaves the console sink detached";
    auto lines = file_lines_of(log_text());
    // Four cases plus "after" make five: the file receives each message, including those the
    // console did not show.
    EXPECT_EQ(lines.size(), 5u);
}

TEST_F(LoggerTest, SwitchingOnTwiceShowsEachMessageOnce) {
    VelLogger log;
    log.set_show_log(true);
    // A repeated call must not attach a second console output, which would print the message
    // twice.
    log.set_show_log(true);
    StdoutCapture out;
    log.print_log("once");
    EXPECT_EQ(out.take(), "once\n");
}

TEST_F(LoggerTest, DetailFormStartsOnlyAtTheNextRebuild) {
    VelLogger log;
    StdoutCapture out;
    log.set_show_log(true);
    // Switching detail on has no effect on the next message. The form changes only after
    // print_box, so the order plain, box, detailed is what the test is about.
    log.set_show_detail(true);
    log.print_log("plain");
    log.print_box("Box");
    log.print_log("detailed");
    auto lines = lines_of(out.take());
    // One plain line, three for the box and one detailed line.
    ASSERT_EQ(lines.size(), 5u);
    EXPECT_EQ(lines[0], "plain");
    // The corner character takes three bytes in UTF-8, hence a prefix of length 3.
    EXPECT_EQ(lines[1].substr(0, 3), "╔");
    EXPECT_TRUE(std::regex_match(
        lines[4],
        std::regex(R"(^\[\d\d/\d\d/\d\d \d\d:\d\d:\d\d\] DEBUG    detailed +VelLogger\.cpp:\d+$)")))
        << lines[4];
}

TEST_F(LoggerTest, BoxIsShownNeverAsARowAndLoggedOnce) {
    for (bool console_on : {false, true}) {
        VelLogger log;
        log.set_show_log(console_on);
        StdoutCapture out;
        log.print_box("Sync Server Information");
        // The whole output is compared, so an additional log row for the heading would fail here,
        // even with the console on. The frame is the 23 characters of the text plus a space on
        // each side, 25 in all.
        EXPECT_EQ(out.take(),
                  "╔═════════════════════════╗\n"
                  "║ Sync Server Information ║\n"
                  "╚═════════════════════════╝\n");
        EXPECT_EQ(log.enable_log, console_on);
    }
    auto lines = file_lines_of(log_text());
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_NE(lines[0].find(" - Sync Server Information"), std::string::npos);
}

TEST_F(LoggerTest, TerminalLinesNeverReachTheFile) {
    VelLogger log;
    StdoutCapture out;
    // print_info depends on the console state and stays silent here, whereas the note and the
    // warning below appear although it is off.
    log.print_info("hidden");
    log.print_notes("Detected a new version of the Tool. Please upgrade the tool manually");
    log.print_warning("careful");
    log.set_show_log(true);
    log.print_info("Enable Debug Mode");
    EXPECT_EQ(out.take(),
              "\n\U0001F514 Note: Detected a new version of the Tool. Please upgrade the tool "
              "manually\n\n"
              "\n\u26A0\uFE0F  Warning: careful\n\n"
              "\n\u2755\u2755 Enable Debug Mode \u2755\u2755\n\n");
    // The file exists but is empty: none of these three methods writes a record.
    EXPECT_EQ(log_text(), "");
}

TEST_F(LoggerTest, LineBreakContinuesTheRecordWithoutPrefix) {
    {
        VelLogger log;
        // One record becomes two lines in the file, and only the first has the time and location
        // in front.
        log.print_log("one\ntwo");
    }
    auto lines = file_lines_of(log_text());
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_TRUE(std::regex_match(lines[0], kLine));
    EXPECT_EQ(lines[1], "two");
}

TEST_F(LoggerTest, TwoRunsInTheSameSecondShareOneFile) {
    // Retried when a second boundary falls between the two starts.
    for (int attempt = 0; attempt < 5; ++attempt) {
        std::filesystem::remove_all(dir / "logs");
        auto a = std::make_unique<VelLogger>();
        a->print_log("first run");
        // The first logger is destroyed before the second starts, so the second opens an existing
        // file and must append to it instead of emptying it.
        a.reset();
        VelLogger b;
        b.print_log("second run");
        size_t files = 0;
        for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(dir / "logs"))
            ++files;
        // Two files mean that the clock moved on to the next second between the starts, which says
        // nothing about sharing, so the attempt is repeated.
        if (files != 1) continue;
        auto lines = file_lines_of(log_text());
        ASSERT_EQ(lines.size(), 2u);
        EXPECT_NE(lines[0].find("first run"), std::string::npos);
        EXPECT_NE(lines[1].find("second run"), std::string::npos);
        return;
    }
    FAIL() << "never started twice within one second";
}

TEST_F(LoggerTest, RecordsFromTwoThreadsStayWhole) {
    {
        VelLogger log;
        std::thread worker([&log] {
            // Long runs of one letter make a mixed record easy to detect: a foreign piece inside a
            // line breaks the exact comparison below. The order of the 400 lines is left open.
            for (int i = 0; i < 200; ++i) log.print_log("worker " + std::string(200, 'w'));
        });
        for (int i = 0; i < 200; ++i) log.print_log("loop " + std::string(200, 'l'));
        worker.join();
    }
    auto lines = file_lines_of(log_text());
    ASSERT_EQ(lines.size(), 400u);
    for (const auto& line : lines) {
        std::smatch m;
        ASSERT_TRUE(std::regex_match(line, m, kLine)) << line;
        std::string msg = m[2];
        EXPECT_TRUE(msg == "worker " + std::string(200, 'w') ||
                    msg == "loop " + std::string(200, 'l'));
    }
}

// A worker logs plain messages while the loop's thread writes forced ones with console logging
// off: the console shows the forced lines alone, however the two interleave.
TEST_F(LoggerTest, AForcedLineShowsItselfAloneWhileAnotherThreadLogs) {
    // Declared outside the block so that it outlives the logger and the worker and still holds
    // their output at the end.
    StdoutCapture out;
    {
        VelLogger log;
        std::atomic<bool> loop_done{false};
        std::thread worker([&] {
            // The worker writes at least 100 messages and carries on until the other loop has
            // finished, so plain messages keep coming for as long as forced ones are printed.
            for (int i = 0; i < 100 || !loop_done; ++i) log.print_log("worker " + std::to_string(i));
        });
        for (int i = 0; i < 300; ++i) log.print_log("loop " + std::to_string(i), true);
        loop_done = true;
        worker.join();
    }
    std::string expected;
    for (int i = 0; i < 300; ++i) expected += "loop " + std::to_string(i) + "\n";
    // Exact equality covers three faults at once: a worker line that slips through, a forced line
    // that is lost or doubled, and a changed order.
    EXPECT_EQ(out.take(), expected);
}

TEST_F(LoggerTest, FileInTheWayOfTheLogFolderFailsConstruction) {
    // A plain file named logs keeps the folder from being created, and the constructor has to
    // report that by throwing.
    testsupport::write_file(dir / "logs", "a file in the way");
    EXPECT_ANY_THROW(VelLogger());
}

// The separator rewrite, as it happens on Windows, checked with an explicit backslash.
TEST(PathFormatter, RewritesEverySlashBeforeLayout) {
    // The empty second argument means that no line end is added. The separator is given
    // explicitly, so the result does not depend on the platform running the test.
    PathFormatter f("%v", "", '\\');
    spdlog::details::log_msg msg(spdlog::source_loc{}, "n", spdlog::level::debug,
                                 "Download from https://host/a/b.zip to C:/x");
    spdlog::memory_buf_t out;
    f.format(msg, out);
    // The rewrite knows nothing of addresses, so the slashes of the URL are turned as well. The
    // buffer is not zero-terminated, hence the explicit size.
    EXPECT_EQ(std::string(out.data(), out.size()),
              "Download from https:\\\\host\\a\\b.zip to C:\\x");
}

TEST(TerminalLogSink, DetailFormReadsMarkupAfterTheRewrite) {
    std::string shown;
    platform::Terminal term([&shown](std::string_view s) { shown.append(s); }, false, 120);
    auto sink = std::make_shared<platform::TerminalLogSink>(
        term, platform::LogSinkColumns{true, true, true, true});
    sink->set_formatter(std::make_unique<PathFormatter>("%v", "", '\\'));
    spdlog::logger logger("sinktest", sink);
    // A new spdlog logger starts at info level and would drop the debug message.
    logger.set_level(spdlog::level::debug);
    // [red] is taken as markup and vanishes, but [/] has already become [\] when markup is read,
    // so it no longer closes anything and is printed as text. The location shows the file name
    // without its folder.
    logger.log(spdlog::source_loc{"dir/VelLogger.cpp", 42, ""}, spdlog::level::debug,
               spdlog::string_view_t("[red]alert[/] done"));
    EXPECT_TRUE(std::regex_match(
        shown,
        std::regex(
            R"(^\[\d\d/\d\d/\d\d \d\d:\d\d:\d\d\] DEBUG    alert\[\\\] done +VelLogger\.cpp:42\n$)")))
        << shown;
}

TEST(TerminalLogSink, RepeatedTimeIsBlankedAndPlainFormIsLiteral) {
    std::string shown;
    platform::Terminal term([&shown](std::string_view s) { shown.append(s); }, false, 60);
    auto detail = std::make_shared<platform::TerminalLogSink>(
        term, platform::LogSinkColumns{true, true, false, true});
    detail->set_formatter(std::make_unique<PathFormatter>("%v", ""));
    // Both messages carry this same instant, so the second must have its time blanked; two
    // separate clock readings could fall into different seconds.
    auto now = spdlog::log_clock::now();
    for (const char* text : {"a", "b"}) {
        spdlog::details::log_msg msg(now, spdlog::source_loc{}, "n", spdlog::level::debug, text);
        detail->log(msg);
    }
    auto lines = lines_of(shown);
    ASSERT_EQ(lines.size(), 2u);
    // The blank is as wide as the time it replaces: [dd/dd/dd dd:dd:dd] is 19 characters, and the
    // level column stays aligned.
    EXPECT_EQ(lines[1], std::string(19, ' ') + " DEBUG    b");

    // The terminal appends to the same string for both sinks, so the detailed lines have to go
    // first.
    shown.clear();
    auto plain = std::make_shared<platform::TerminalLogSink>(term, platform::LogSinkColumns{});
    // With a forward slash as separator [/] is left as it is, so the text tests the plain form
    // alone. The line end in the result comes from the sink, as the formatter adds none.
    plain->set_formatter(std::make_unique<PathFormatter>("%v", "", '/'));
    plain->log(spdlog::details::log_msg(spdlog::source_loc{}, "n", spdlog::level::debug,
                                        "[bold]kept[/] as typed"));
    EXPECT_EQ(shown, "[bold]kept[/] as typed\n");
}
