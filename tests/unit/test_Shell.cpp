/*
 * Pins the exact command text built for each system's shell; the POSIX form leaves the title out.
 */
#include "platform/Shell.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace {

// Start takes its first quoted argument as the window title, so a quoted path must come after one.
TEST(Shell, WindowsFormStartsUnderTheTitleAndWaits) {
    EXPECT_EQ(platform::win_shell::start_wait_command("Install PXD",
                                                      "C:\\Program Files\\velsky\\InstPXD.exe"),
              "Start /W \"Install PXD\" \"C:\\Program Files\\velsky\\InstPXD.exe\"");
}

TEST(Shell, PosixFormQuotesEveryByteOfThePath) {
    // No quote can stand inside single quotes, so they close, `\'` follows, and they open again.
    EXPECT_EQ(platform::posix_shell::start_wait_command("Install PXD", "/opt/my tools/it's"),
              "'/opt/my tools/it'\\''s'");
}

}  // namespace
