// Installation and removal of the PXD driver through the programs in the program folder.
#include <string_view>

#include "lib/VelConsole.hpp"
#include "lib/VelConst.hpp"
#include "lib/VelCtrl.hpp"
#include "lib/VelCtrlFiles.hpp"
#include "lib/VelLogger.hpp"
#include "platform/Paths.hpp"
#include "platform/Shell.hpp"

namespace {

std::optional<std::string> existing(const std::string& path) {
    if (velctrl_files::exists(path)) return path;
    return std::nullopt;
}

std::string in_driver_path(const VelCtrl& ctrl, std::string_view name) {
    return platform::join_path(platform::path_utf8(ctrl.driver_path), name);
}

std::string in_driver_log_folder(const VelCtrl& ctrl, std::string_view name) {
    return platform::join_path(in_driver_path(ctrl, "driver"), name);
}

// Removes the log file of an earlier run, then runs `program` under `title` and waits for it.
// Success is the runner's exit status 0: the programs write their log file as they see fit,
// so its presence after the run says nothing either way.
bool run_driver_program(const VelCtrl& ctrl, const std::string& program,
                        const std::optional<std::string>& earlier_log, std::string_view title,
                        double timeout) {
    std::string reason;
    if (earlier_log && !velctrl_files::remove_file(*earlier_log, reason)) {
        ctrl.vel_log.print_log("Cannot remove " + *earlier_log + ": " + reason);
        return false;
    }
    const std::string cmd = platform::start_wait_command(title, program);
    return ctrl.vel_console.exec_cmd_with_time(cmd, 1, timeout).first == 0;
}

}  // namespace

std::optional<std::string> VelCtrl::get_uninstall_pxd_file_path() const {
    return existing(in_driver_path(*this, VelConst::RM_PXD_FILE_NAME));
}

std::optional<std::string> VelCtrl::get_install_pxd_file_path() const {
    return existing(in_driver_path(*this, VelConst::INS_PXD_FILE_NAME));
}

std::optional<std::string> VelCtrl::get_uninstall_pxd_log_file_path() const {
    return existing(in_driver_log_folder(*this, VelConst::RM_PXD_LOG_FILE_NAME));
}

std::optional<std::string> VelCtrl::get_install_pxd_log_file_path() const {
    return existing(in_driver_log_folder(*this, VelConst::INS_PXD_LOG_FILE_NAME));
}

bool VelCtrl::install_pxd() {
    const std::optional<std::string> ins_pxd_file_path = get_install_pxd_file_path();
    if (!ins_pxd_file_path) {
        vel_log.print_log("Cannot find Install PXD exe");
        return false;
    }
    return run_driver_program(*this, *ins_pxd_file_path, get_install_pxd_log_file_path(),
                              "Install PXD", limits_.driver_timeout);
}

bool VelCtrl::uninstall_pxd() {
    const std::optional<std::string> unins_pxd_file_path = get_uninstall_pxd_file_path();
    if (!unins_pxd_file_path) {
        vel_log.print_log("Cannot found " + std::string(VelConst::RM_PXD_FILE_NAME));
        return false;
    }
    return run_driver_program(*this, *unins_pxd_file_path, get_uninstall_pxd_log_file_path(),
                              "Uninstall PXD", limits_.driver_timeout);
}
