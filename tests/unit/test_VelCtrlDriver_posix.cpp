// The driver programs run for real: small shell scripts under the programs' names.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "lib/VelCtrl.hpp"
#include "support/CtrlHarness.hpp"
#include "support/TempDir.hpp"

namespace fs = std::filesystem;
using testing::Contains;
using testsupport::read_file;
using testsupport::write_file;

namespace {

// The member pointer selects the operation, so each test below runs once for installing and once
// for uninstalling.
struct Program {
    std::string name;
    std::string log_name;
    bool (VelCtrl::*run)();
};

const std::vector<Program> programs = {
    {"InstPXD.exe", "vel_devs_i.log", &VelCtrl::install_pxd},
    {"RmvPXD.exe", "vel_devs_r.log", &VelCtrl::uninstall_pxd},
};

class DriverRunTest : public testing::TestWithParam<Program> {
protected:
    testsupport::CtrlHarness h;

    fs::path log_file(const fs::path& folder) const {
        return folder / "driver" / GetParam().log_name;
    }

    // A driver program that records whether its earlier log was still there, writes a new
    // one and ends with `status` after `body`.
    void fake_program(const fs::path& folder, int status, const std::string& body = "") {
        const fs::path log = log_file(folder);
        // The order in the script matters: it looks for the old log before writing its own, and
        // `body` comes before the "ran" mark, so a program stopped during `body` leaves neither
        // mark nor new log. Single quotes keep blanks in the paths, but a path must not itself
        // hold a single quote.
        write_file(folder / GetParam().name,
                   "#!/bin/sh\n"
                   "if [ -e '" +
                       log.string() + "' ]; then echo seen > '" + folder.string() +
                       "/stale'; fi\n" + body + "\necho ran > '" + folder.string() +
                       "/ran'\nmkdir -p '" + (folder / "driver").string() + "'\necho new > '" +
                       log.string() + "'\nexit " + std::to_string(status) + "\n");
        // The script can't be started without the execute bit; `add` leaves the other permissions
        // as they were.
        fs::permissions(folder / GetParam().name, fs::perms::owner_all, fs::perm_options::add);
    }

    bool run(VelCtrl& ctrl) { return (ctrl.*GetParam().run)(); }
};

TEST_P(DriverRunTest, RunsAfterTheEarlierLogIsRemoved) {
    fake_program(h.program(), 0);
    write_file(log_file(h.program()), "earlier run");
    auto ctrl = h.make_ctrl();
    EXPECT_TRUE(run(*ctrl));
    EXPECT_TRUE(fs::exists(h.program() / "ran"));
    // The new log's text alone would not prove removal, since the script overwrites the file
    // anyway. A missing "stale" does: the old log was gone when the script began.
    EXPECT_FALSE(fs::exists(h.program() / "stale"));
    EXPECT_EQ(read_file(log_file(h.program())), "new\n");
    const std::string program = (h.program() / GetParam().name).string();
    // The path is expected in single quotes, as one word for the shell.
    EXPECT_THAT(h.messages(), Contains("Cmd ['" + program + "']"));
}

TEST_P(DriverRunTest, WithoutAnEarlierLogTheProgramRunsAlike) {
    fake_program(h.program(), 0);
    EXPECT_TRUE(run(*h.make_ctrl()));
    EXPECT_TRUE(fs::exists(h.program() / "ran"));
}

TEST_P(DriverRunTest, ANonZeroExitStatusIsFailure) {
    fake_program(h.program(), 3);
    EXPECT_FALSE(run(*h.make_ctrl()));
    // The script got as far as its mark, so the failure stems from exit status 3.
    EXPECT_TRUE(fs::exists(h.program() / "ran"));
}

TEST_P(DriverRunTest, AProgramFolderWithBlanksIsOneArgument) {
    const fs::path folder = h.dir / "my program folder";
    fs::create_directory(folder);
    fake_program(folder, 0);
    VelEnv env = h.env();
    // DRIVER_PATH leads the controller to this folder instead of the harness's own, and has to be
    // set before the controller is constructed.
    env.set("DRIVER_PATH", folder);
    VelCtrl ctrl(h.handle, env);
    EXPECT_TRUE(run(ctrl));
    EXPECT_TRUE(fs::exists(folder / "ran"));
}

TEST_P(DriverRunTest, AnEarlierLogThatCannotBeRemovedStopsTheRun) {
    fake_program(h.program(), 0);
    // Making the log's path a folder with content blocks its removal without relying on
    // permissions, which would not hold back a root user.
    write_file(log_file(h.program()) / "inside", "held");
    EXPECT_FALSE(run(*h.make_ctrl()));
    EXPECT_FALSE(fs::exists(h.program() / "ran"));
    EXPECT_THAT(h.messages().back(),
                testing::StartsWith("Cannot remove " + log_file(h.program()).string() + ": "));
}

TEST_P(DriverRunTest, AProgramOverTheTimeLimitIsEnded) {
    fake_program(h.program(), 0, "sleep 30");
    VelCtrl::Limits limits;
    // A fraction keeps the test short while staying far below the 30 seconds of sleep.
    limits.driver_timeout = 0.3;
    EXPECT_FALSE(run(*h.make_ctrl(limits)));
    // The mark would be written after the sleep, so its absence shows that the script did not get
    // past it before the run returned.
    EXPECT_FALSE(fs::exists(h.program() / "ran"));
    EXPECT_THAT(h.messages(), Contains("Timeout expired"));
    EXPECT_THAT(h.messages(), Contains(testing::EndsWith("] Error (retry:0) (-1, )")));
}

INSTANTIATE_TEST_SUITE_P(Programs, DriverRunTest, testing::ValuesIn(programs),
                         [](const auto& info) {
                             // The part before the dot is used, "RmvPXD" for "RmvPXD.exe", because
                             // test names allow no dots.
                             return info.param.name.substr(0, info.param.name.find('.'));
                         });

}  // namespace
