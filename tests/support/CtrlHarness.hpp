#pragma once
// The toolchain manager's side of a test: a handle with a real logger, command runner and
// downloader (short time limits), the thirteen environment entries pointing into one temp
// folder, and the messages of the run's log file.
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "lib/VelCtrl.hpp"
#include "lib/VelEnv.hpp"
#include "lib/VelHandle.hpp"
#include "support/TempDir.hpp"

namespace testsupport {

// A message as the log file shows it: every "/" written as the platform's path separator.
std::string logged(std::string message);

class CtrlHandle : public VelHandle {
public:
    CtrlHandle();
};

// A temp folder that is the working directory, with download/, toolchain/ and program/ in it.
class CtrlHarness {
public:
    CtrlHarness();

    std::filesystem::path download() const { return dir / "download"; }
    std::filesystem::path toolchain() const { return dir / "toolchain"; }
    std::filesystem::path program() const { return dir / "program"; }
    std::filesystem::path settings() const { return dir / "server_setting.xml"; }
    // The entries that start-up would give, with the paths of this folder.
    VelEnv env() const;
    std::unique_ptr<VelCtrl> make_ctrl(VelCtrl::Limits limits = VelCtrl::Limits{});
    // Every message of the run's log file so far, in order; none before the first record.
    std::vector<std::string> messages() const;

    TempDir dir;
    Cwd cwd{dir.path()};
    CtrlHandle handle;
};

}  // namespace testsupport
