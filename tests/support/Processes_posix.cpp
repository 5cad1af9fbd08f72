/*
 * Scans /proc and keeps a process when its argv[0] or its resolved executable lies below the
 * folder. Both are tested because a script's executable is its interpreter, while argv[0] may be a
 * relative name. Ended processes are filtered out last.
 */
#include <unistd.h>

#include <string>

#include "platform/ProcFs_posix.hpp"
#include "support/Processes.hpp"

namespace testsupport {
namespace {

using platform::procfs::read_file;

bool ended(const std::string& pid) {
    std::string stat = read_file("/proc/" + pid + "/stat");
    // The command name in parentheses may itself contain ')', so the last one counts: "7 (a) b) S"
    // yields state S. Unreadable text counts as ended.
    size_t close = stat.rfind(')');
    return close == std::string::npos || close + 2 >= stat.size() || stat[close + 2] == 'Z' ||
           stat[close + 2] == 'X';
}

bool inside(const std::string& path, const std::string& folder) {
    return path.size() > folder.size() && path.compare(0, folder.size(), folder) == 0 &&
           path[folder.size()] == '/';
}

}  // namespace

std::vector<std::int64_t> processes_started_from(const std::filesystem::path& folder) {
    const std::string root = std::filesystem::weakly_canonical(folder).string();
    std::vector<std::int64_t> found;
    for (const std::string& pid : platform::procfs::process_ids()) {
        std::string cmdline = read_file("/proc/" + pid + "/cmdline");
        std::string argv0 = cmdline.substr(0, cmdline.find('\0'));
        char exe[4096];
        ssize_t n = ::readlink(("/proc/" + pid + "/exe").c_str(), exe, sizeof exe - 1);
        std::string program = n > 0 ? std::string(exe, static_cast<size_t>(n)) : "";
        if ((inside(argv0, root) || inside(program, root)) && !ended(pid))
            found.push_back(std::stoll(pid));
    }
    return found;
}

}  // namespace testsupport
