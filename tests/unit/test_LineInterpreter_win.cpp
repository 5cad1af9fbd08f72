// The prompt's line input on Windows, with standard input and output replaced by pipes.
#include <gtest/gtest.h>

#include <thread>

#include "platform/LineInterpreter.hpp"
#include "platform/Signals.hpp"
#include "support/StdPipe_win.hpp"

using testsupport::StdPipe;

TEST(ReadInputLineWin, ReadsEachLineWithoutItsLineEndUntilTheEnd) {
    struct Case {
        std::string input;
        std::vector<std::string> lines;
    };
    // Both kinds of line end are removed. An empty line is a result of its own and does not mean
    // the end, and a last line without a line end is still delivered.
    const Case cases[] = {
        {"help\r\nexit\n", {"help", "exit"}},
        {"\n\r\nlast without end", {"", "", "last without end"}},
        {"caf\xC3\xA9 \xE2\x95\x94\n", {"caf\xC3\xA9 \xE2\x95\x94"}},
        {"", {}},
    };
    for (const auto& c : cases) {
        StdPipe in(STD_INPUT_HANDLE);
        StdPipe out(STD_OUTPUT_HANDLE);
        in.write(c.input);
        // The end of input shows only once the write end is closed; otherwise the last read would
        // go on waiting.
        in.close_write_end();
        std::vector<std::string> got;
        while (auto line = platform::read_input_line("> ")) got.push_back(*line);
        EXPECT_EQ(got, c.lines) << c.input;
        std::string prompts;  // one for each line and one for the end
        for (size_t i = 0; i <= c.lines.size(); ++i) prompts += "> ";
        EXPECT_EQ(out.take(), prompts);
    }
}

TEST(ReadInputLineWin, TakesNothingPastTheLine) {
    StdPipe in(STD_INPUT_HANDLE);
    StdPipe out(STD_OUTPUT_HANDLE);
    in.write("first\r\nfor the child");
    EXPECT_EQ(platform::read_input_line(""), "first");
    // Reading ahead into a buffer would fail here: the 13 bytes after the line end must still be
    // in the pipe for whoever reads it next.
    EXPECT_EQ(in.available(), std::string("for the child").size());
}

TEST(ReadInputLineWin, InterruptEndsTheWaitForALine) {
    StdPipe in(STD_INPUT_HANDLE);
    StdPipe out(STD_OUTPUT_HANDLE);
    // Drops an interrupt left pending earlier, so that the one raised by the thread is what ends
    // the read.
    platform::clear_interrupt();
    std::thread interrupter([] { platform::raise_interrupt(); });
    // The pipe stays open and empty, so only the interrupt can end this call, whether it comes
    // before or during the wait.
    EXPECT_THROW(platform::read_input_line("> "), platform::Interrupted);
    interrupter.join();
    EXPECT_FALSE(platform::interrupt_pending());
}
