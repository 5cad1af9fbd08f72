// The driver programs run for real: copies of a small stand-in program under their names.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "lib/VelCtrl.hpp"
#include "platform/Paths.hpp"
#include "platform/Shell.hpp"
#include "support/CtrlHarness.hpp"
#include "support/Processes.hpp"
#include "support/TempDir.hpp"

namespace fs = std::filesystem;
using testing::Contains;
using testsupport::read_file;
using testsupport::write_file;

namespace {

// One row per driver operation. The member pointers let one test body run against the install and
// the uninstall side, so both must keep the same rules for messages, logs and exit status.
struct Program {
    std::string name;
    std::string log_name;
    std::string title;
    bool (VelCtrl::*run)();
    std::optional<std::string> (VelCtrl::*program_path)() const;
    std::optional<std::string> (VelCtrl::*log_path)() const;
    std::string missing_message;
};

const std::vector<Program> programs = {
    {"InstPXD.exe", "vel_devs_i.log", "Install PXD", &VelCtrl::install_pxd,
     &VelCtrl::get_install_pxd_file_path, &VelCtrl::get_install_pxd_log_file_path,
     "Cannot find Install PXD exe"},
    {"RmvPXD.exe", "vel_devs_r.log", "Uninstall PXD", &VelCtrl::uninstall_pxd,
     &VelCtrl::get_uninstall_pxd_file_path, &VelCtrl::get_uninstall_pxd_log_file_path,
     "Cannot found RmvPXD.exe"},
};

class DriverTest : public testing::TestWithParam<Program> {
protected:
    testsupport::CtrlHarness h;

    const Program& p() const { return GetParam(); }
    fs::path log_file(const fs::path& folder) const { return folder / "driver" / p().log_name; }
    // The program's own file name gets the suffix added, giving for example "InstPXD.exe.ran"
    // beside the program. The tests take this file as proof that the program started.
    fs::path ran_file(const fs::path& folder) const { return folder / (p().name + ".ran"); }

    // Puts the stand-in into `folder` under the program's name; it ends with `status` after
    // `milliseconds`.
    void install_fake(const fs::path& folder, int status, long milliseconds = 0) const {
        // Both the copy and its plan file carry the tested name. The plan's first line is the
        // status and the delay, the second the log path: a status of 3 without delay gives "3 0",
        // then the path.
        const fs::path program = folder / p().name;
        fs::copy_file(platform::program_dir() / FAKE_DRIVER_NAME, program);
        write_file(program.string() + ".plan", std::to_string(status) + " " +
                                                   std::to_string(milliseconds) + "\n" +
                                                   log_file(folder).string() + "\n");
    }

    // The inner parentheses are needed because a call binds tighter than .* does. Callers may pass
    // *h.make_ctrl() directly, since the temporary lives until the whole expression ends.
    bool run(VelCtrl& ctrl) const { return (ctrl.*p().run)(); }
};

TEST_P(DriverTest, AMissingProgramIsReportedAndNothingIsRemoved) {
    write_file(log_file(h.program()), "earlier run");
    EXPECT_FALSE(run(*h.make_ctrl()));
    EXPECT_THAT(h.messages(), testing::ElementsAre(p().missing_message));
    EXPECT_EQ(read_file(log_file(h.program())), "earlier run");
}

TEST_P(DriverTest, GettersAnswerWhatIsThereNow) {
    // The same object is asked before and after the files appear, so an answer remembered from
    // construction or from the first call would fail.
    auto ctrl = h.make_ctrl();
    EXPECT_EQ((ctrl.get()->*p().program_path)(), std::nullopt);
    EXPECT_EQ((ctrl.get()->*p().log_path)(), std::nullopt);
    fs::create_directories(h.program() / p().name);  // a folder of that name counts
    write_file(log_file(h.program()), "");
    EXPECT_EQ((ctrl.get()->*p().program_path)(), (h.program() / p().name).string());
    EXPECT_EQ((ctrl.get()->*p().log_path)(), log_file(h.program()).string());
}

TEST_P(DriverTest, RunsUnderItsTitleAfterTheEarlierLogIsRemoved) {
    install_fake(h.program(), 0);
    write_file(log_file(h.program()), "earlier run");
    EXPECT_TRUE(run(*h.make_ctrl()));
    EXPECT_EQ(read_file(ran_file(h.program())), "fresh");
    EXPECT_EQ(read_file(log_file(h.program())), "new");
    // The expected text comes from the platform helper, so the test pins the title and the path
    // but leaves quoting to the platform.
    const std::string cmd =
        platform::start_wait_command(p().title, platform::path_utf8(h.program() / p().name));
    EXPECT_THAT(h.messages(), Contains(testsupport::logged("Cmd [" + cmd + "]")));
}

TEST_P(DriverTest, WithoutAnEarlierLogTheProgramRunsAlike) {
    // A log that isn't there must not count as a failed removal.
    install_fake(h.program(), 0);
    EXPECT_TRUE(run(*h.make_ctrl()));
    EXPECT_EQ(read_file(ran_file(h.program())), "fresh");
}

TEST_P(DriverTest, ANonZeroExitStatusIsFailure) {
    install_fake(h.program(), 3);
    EXPECT_FALSE(run(*h.make_ctrl()));
    // The mark shows the program did start, so the false result comes from status 3 and not from a
    // failed launch.
    EXPECT_TRUE(fs::exists(ran_file(h.program())));
}

TEST_P(DriverTest, AProgramFolderWithBlanksIsOneArgument) {
    const fs::path folder = h.dir / "my program folder";
    fs::create_directory(folder);
    install_fake(folder, 0);
    VelEnv env = h.env();
    // The variable must be set before the controller is built from this environment. A path passed
    // on without quoting would break at the first blank.
    env.set("DRIVER_PATH", folder);
    VelCtrl ctrl(h.handle, env);
    EXPECT_TRUE(run(ctrl));
    EXPECT_EQ(read_file(ran_file(folder)), "fresh");
}

TEST_P(DriverTest, AnEarlierLogThatCannotBeRemovedStopsTheRun) {
    install_fake(h.program(), 0);
    // A folder holding a file stands where the log should be, because a plain remove refuses a
    // folder that isn't empty.
    write_file(log_file(h.program()) / "inside", "held");
    EXPECT_FALSE(run(*h.make_ctrl()));
    EXPECT_FALSE(fs::exists(ran_file(h.program())));
    // Only the start is compared, as the reason behind the colon depends on the system.
    EXPECT_THAT(h.messages().back(),
                testing::StartsWith("Cannot remove " + log_file(h.program()).string() + ": "));
}

TEST_P(DriverTest, AProgramOverTheTimeLimitIsEnded) {
    install_fake(h.program(), 0, 60'000);
    VelCtrl::Limits limits;
    // Time enough for the program to start on a loaded machine and prove it ran.
    limits.driver_timeout = 5;
    EXPECT_FALSE(run(*h.make_ctrl(limits)));
    EXPECT_THAT(h.messages(), Contains("Timeout expired"));
    EXPECT_THAT(h.messages(), Contains(testing::EndsWith("] Error (retry:0) (-1, )")));
    EXPECT_TRUE(fs::exists(ran_file(h.program())));
    EXPECT_EQ(testsupport::processes_started_from(h.program()), std::vector<std::int64_t>{});
}

INSTANTIATE_TEST_SUITE_P(Programs, DriverTest, testing::ValuesIn(programs), [](const auto& info) {
    // Test names may not hold a dot, so "InstPXD.exe" becomes "InstPXD".
    return info.param.name.substr(0, info.param.name.find('.'));
});

}  // namespace
