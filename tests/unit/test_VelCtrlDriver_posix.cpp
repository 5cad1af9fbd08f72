// A driver program that leaves a program of its own behind and ends at once.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "lib/VelCtrl.hpp"
#include "platform/Paths.hpp"
#include "support/CtrlHarness.hpp"
#include "support/Processes.hpp"
#include "support/TempDir.hpp"

namespace fs = std::filesystem;

TEST(DriverPosix, WhatTheProgramLeftRunningIsEndedAtTheTimeLimit) {
    testsupport::CtrlHarness h;
    const fs::path program = h.program() / "InstPXD.exe";
    fs::copy_file(platform::program_dir() / FAKE_DRIVER_NAME, program);
    // Its child holds the runner's pipes, so the run lasts to the limit.
    testsupport::write_file(program.string() + ".plan",
                            "0 60000\n" + (h.dir / "child.log").string() + "\nbackground\n");
    VelCtrl::Limits limits;
    // Time enough for the program to start on a loaded machine and prove it ran.
    limits.driver_timeout = 5;
    EXPECT_FALSE(h.make_ctrl(limits)->install_pxd());
    EXPECT_THAT(h.messages(), testing::Contains("Timeout expired"));
    EXPECT_TRUE(fs::exists(program.string() + ".ran"));
    EXPECT_EQ(testsupport::processes_started_from(h.program()), std::vector<std::int64_t>{});
}
