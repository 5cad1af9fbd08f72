#include "platform/ProcFs_posix.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>

#include "platform/Process.hpp"

namespace platform::procfs {
namespace {

struct DirCloser {
    void operator()(DIR* dir) const { ::closedir(dir); }
};
using DirHandle = std::unique_ptr<DIR, DirCloser>;

bool all_digits(const std::string& name) {
    return !name.empty() &&
           std::all_of(name.begin(), name.end(), [](char c) { return c >= '0' && c <= '9'; });
}

}  // namespace

std::vector<std::string> process_ids() {
    DirHandle dir(::opendir("/proc"));
    if (!dir) {
        const int err = errno;
        throw ProcessError("[Errno " + std::to_string(err) + "] " + std::strerror(err) +
                           ": '/proc'");
    }
    std::vector<std::string> ids;
    while (dirent* entry = ::readdir(dir.get())) {
        std::string name = entry->d_name;
        if (all_digits(name)) ids.push_back(std::move(name));
    }
    return ids;
}

std::string read_file(const std::string& path) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return {};
    std::string text;
    char buf[4096];
    while (true) {
        ssize_t n = ::read(fd, buf, sizeof buf);
        if (n > 0) {
            text.append(buf, static_cast<size_t>(n));
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else {
            if (n < 0) text.clear();
            break;
        }
    }
    ::close(fd);
    return text;
}

}  // namespace platform::procfs
