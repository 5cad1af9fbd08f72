#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "lib/VelCtrl.hpp"
#include "support/CtrlHarness.hpp"
#include "support/TempDir.hpp"

namespace fs = std::filesystem;
using testsupport::write_file;

namespace {

struct Program {
    std::string name;
    std::string log_name;
    bool (VelCtrl::*run)();
    std::optional<std::string> (VelCtrl::*program_path)() const;
    std::optional<std::string> (VelCtrl::*log_path)() const;
    std::string missing_message;
};

const std::vector<Program> programs = {
    {"InstPXD.exe", "vel_devs_i.log", &VelCtrl::install_pxd, &VelCtrl::get_install_pxd_file_path,
     &VelCtrl::get_install_pxd_log_file_path, "Cannot find Install PXD exe"},
    {"RmvPXD.exe", "vel_devs_r.log", &VelCtrl::uninstall_pxd, &VelCtrl::get_uninstall_pxd_file_path,
     &VelCtrl::get_uninstall_pxd_log_file_path, "Cannot found RmvPXD.exe"},
};

class VelCtrlDriverTest : public testing::TestWithParam<Program> {
protected:
    testsupport::CtrlHarness h;
};

TEST_P(VelCtrlDriverTest, AMissingProgramIsReportedAndNothingIsRemoved) {
    const Program& p = GetParam();
    write_file(h.program() / "driver" / p.log_name, "earlier run");
    auto ctrl = h.make_ctrl();
    EXPECT_FALSE((ctrl.get()->*p.run)());
    EXPECT_THAT(h.messages(), testing::ElementsAre(p.missing_message));
    EXPECT_EQ(testsupport::read_file(h.program() / "driver" / p.log_name), "earlier run");
}

TEST_P(VelCtrlDriverTest, GettersAnswerWhatIsThereNow) {
    const Program& p = GetParam();
    auto ctrl = h.make_ctrl();
    EXPECT_EQ((ctrl.get()->*p.program_path)(), std::nullopt);
    EXPECT_EQ((ctrl.get()->*p.log_path)(), std::nullopt);
    fs::create_directories(h.program() / p.name);  // a folder of that name counts
    write_file(h.program() / "driver" / p.log_name, "");
    EXPECT_EQ((ctrl.get()->*p.program_path)(), (h.program() / p.name).string());
    EXPECT_EQ((ctrl.get()->*p.log_path)(), (h.program() / "driver" / p.log_name).string());
}

INSTANTIATE_TEST_SUITE_P(Programs, VelCtrlDriverTest, testing::ValuesIn(programs),
                         [](const auto& info) {
                             return info.param.name.substr(0, info.param.name.find('.'));
                         });

}  // namespace
