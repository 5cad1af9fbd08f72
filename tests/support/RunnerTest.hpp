#pragma once
// A command runner over a real logger in a temp working directory, with no pause between the
// polls of wait_until_done; lines() answers the messages it logged.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "lib/VelConsole.hpp"
#include "support/LogLines.hpp"
#include "support/TempDir.hpp"

namespace testsupport {

class RunnerTest : public testing::Test {
protected:
    using Lines = std::vector<std::string>;

    TempDir dir;
    Cwd cwd{dir.path()};
    LoggerHandle handle;
    VelConsole console{handle, std::chrono::milliseconds(0)};

    Lines lines() { return log_messages(dir.path()); }
};

}  // namespace testsupport
