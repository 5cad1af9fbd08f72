// The console side of the terminal on Windows, where standard output is a pipe.
#include <gtest/gtest.h>

#include "platform/Terminal.hpp"
#include "support/StdPipe_win.hpp"

using testsupport::StdPipe;

TEST(TerminalWin, APipeGetsUtf8TextWithCrLfLineEnds) {
    // The pipe takes the place of standard output, so it has to exist before the console calls
    // below.
    StdPipe out(STD_OUTPUT_HANDLE);
    platform::terminal_os::prepare_console();
    EXPECT_FALSE(platform::terminal_os::stdout_is_terminal());
    EXPECT_EQ(platform::terminal_os::stdout_columns(), 0);
    // Each line feed gains a carriage return, also the second of two in a row; the other bytes
    // pass unchanged.
    platform::terminal_os::write_stdout(
        "\xE2\x95\x94\xE2\x95\x90\xE2\x95\x97\ncaf\xC3\xA9\n\n\xF0\x9F\x94\x94");
    EXPECT_EQ(out.take(),
              "\xE2\x95\x94\xE2\x95\x90\xE2\x95\x97\r\ncaf\xC3\xA9\r\n\r\n\xF0\x9F\x94\x94");
}

TEST(TerminalWin, ALongTextArrivesWhole) {
    StdPipe out(STD_OUTPUT_HANDLE);
    // There are no line ends to translate, so exactly the same 40000 bytes must arrive, even if
    // they are written in pieces.
    std::string text(40000, 'x');
    platform::terminal_os::write_stdout(text);
    EXPECT_EQ(out.take(), text);
}
