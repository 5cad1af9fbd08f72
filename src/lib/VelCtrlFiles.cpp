/*
 * Answers file-system questions through the error-code forms of std::filesystem, so a query that
 * fails reads as false instead of throwing; remove_file and read_file hand the cause back in
 * `reason`.
 */
#include "lib/VelCtrlFiles.hpp"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <system_error>

#include "platform/Paths.hpp"

namespace fs = std::filesystem;

namespace velctrl_files {

bool exists(const std::string& path) {
    std::error_code ec;
    return fs::exists(platform::utf8_path(path), ec);
}

bool is_file(const std::string& path) {
    std::error_code ec;
    return fs::is_regular_file(platform::utf8_path(path), ec);
}

bool is_folder(const std::string& path) {
    std::error_code ec;
    return fs::is_directory(platform::utf8_path(path), ec);
}

bool remove_file(const std::string& path, std::string& reason) {
    const fs::path p = platform::utf8_path(path);
    std::error_code ec;
    // Looks at a link itself, not its target, so a dangling link is still removed and a link to a
    // folder is not refused.
    fs::file_status status = fs::symlink_status(p, ec);
    if (!fs::exists(status)) return true;
    if (fs::is_directory(status)) {
        reason = std::make_error_code(std::errc::is_a_directory).message();
        return false;
    }
    if (fs::remove(p, ec)) return true;
    reason = ec.message();
    return false;
}

std::optional<std::string> read_file(const std::string& path, std::string& reason) {
    std::ifstream in(platform::utf8_path(path), std::ios::binary);
    if (!in) {
        reason = std::strerror(errno);
        return std::nullopt;
    }
    std::ostringstream content;
    // An empty file sets failbit on `content`, but str() still gives an empty text, not none.
    content << in.rdbuf();
    return content.str();
}

}  // namespace velctrl_files
