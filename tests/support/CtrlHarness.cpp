/*
 * Builds the surroundings a VelCtrl needs in a test and reads back what was logged. CtrlHandle
 * fills the handle with services, CtrlHarness adds folders and environment entries, and make_ctrl
 * joins both into a controller. Afterwards messages() turns the files under logs back into message
 * texts, which a test can compare with the result of logged().
 */
#include "support/CtrlHarness.hpp"

#include <algorithm>
#include <fstream>
#include <regex>

#include "lib/VelConsole.hpp"
#include "lib/VelFileDL.hpp"
#include "lib/VelLogger.hpp"
#include "platform/Encoding.hpp"

using namespace std::chrono_literals;

namespace testsupport {

std::string logged(std::string message) {
    std::replace(message.begin(), message.end(), '/', platform::path_separator());
    return message;
}

CtrlHandle::CtrlHandle() {
    vel_log = std::make_unique<VelLogger>();
    vel_console = std::make_unique<VelConsole>(*this, 50ms);
    VelFileDL::Limits limits;
    limits.wait = 20s;
    limits.http.connect = 2s;
    limits.http.idle = 2s;
    vel_download = std::make_unique<VelFileDL>(*this, limits);
}

// The members are initialised before this body, dir first, then cwd, then handle, so the folder
// exists before the services are made.
CtrlHarness::CtrlHarness() {
    for (const auto& folder : {download(), toolchain(), program()}) {
        std::filesystem::create_directory(folder);
    }
}

// Built anew on each call. The text {toolchain_ver} is stored as it stands; nothing here replaces
// it.
VelEnv CtrlHarness::env() const {
    VelEnv env;
    env.set("OS_TYPE", std::string("Windows"));
    env.set("SERVER_SETTING_PATH", settings().string());
    env.set("DEBUG", false);
    env.set("DRIVER_PATH", program());
    env.set("INFO_FILE", std::string("info.yml"));
    env.set("DOWNLOAD_PATH", download().string());
    env.set("TOOLCHAIN_PATH", toolchain().string());
    env.set("GIT_EXEC_PATH", std::string("C:\\velsky\\tc\\{toolchain_ver}\\git"));
    env.set("GIT_TEMPLATE_DIR", std::string("C:\\velsky\\tc\\{toolchain_ver}\\git\\templates"));
    env.set("PATH", std::string("C:\\velsky\\tc\\{toolchain_ver}\\bin"));
    env.set("PYTHONHOME", std::string("C:\\velsky\\tc\\{toolchain_ver}\\python"));
    env.set("PYTHONPATH", std::string("C:\\velsky\\tc\\{toolchain_ver}\\python\\Lib"));
    env.set("ZEPHYR_SDK_INSTALL_DIR", std::string("C:\\velsky\\tc\\{toolchain_ver}\\sdk"));
    return env;
}

std::unique_ptr<VelCtrl> CtrlHarness::make_ctrl(VelCtrl::Limits limits) {
    return std::make_unique<VelCtrl>(handle, env(), limits);
}

std::vector<std::string> CtrlHarness::messages() const {
    static const std::regex record(
        R"(^\d{4}-\d\d-\d\d \d\d:\d\d:\d\d,\d{3} - DEBUG - [^ ]+ - (.*)$)");
    std::vector<std::string> out;
    // Iterating over a folder that does not exist would throw, so a run without logs is answered
    // first.
    if (!std::filesystem::exists(dir / "logs")) return out;
    for (const auto& e : std::filesystem::directory_iterator(dir / "logs")) {
        std::ifstream in(e.path());
        for (std::string line; std::getline(in, line);) {
            std::smatch m;
            if (std::regex_match(line, m, record)) {
                out.push_back(m[1]);
            } else if (!out.empty()) {
                // A line that is no record continues the message before it: record "a" followed by
                // line "b" gives "a\nb". Lines ahead of the first record are dropped.
                out.back() += "\n" + line;
            }
        }
    }
    return out;
}

}  // namespace testsupport
