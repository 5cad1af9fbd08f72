#pragma once
// File-system anchors and path rules of the platform.
#include <filesystem>
#include <string>
#include <string_view>

namespace platform {

// The folder that holds the running program, absolute, links resolved.
std::filesystem::path program_dir();

// A path cut before its last extension: `stem + ext` is the whole path. The extension is the
// final component from its last dot on; it is empty when that component has no dot, and dots
// at the very start of the component begin none (".profile" has no extension).
struct ExtSplit {
    std::string stem;
    std::string ext;
    bool operator==(const ExtSplit&) const = default;
};

// The Windows rules, as pure functions so that they can be checked anywhere. Both separators
// count; a drive is "X:", "\\server\share" or "\\?\UNC\server\share".
namespace win_path {
struct DriveSplit {
    std::string drive;
    std::string rest;
    bool operator==(const DriveSplit&) const = default;
};
DriveSplit split_drive(std::string_view path);
// A rooted second part replaces the first part's path; the first part's drive stays only when
// the second part names none. A second part on another drive replaces the first part whole.
std::string join(std::string_view first, std::string_view second);
ExtSplit split_ext(std::string_view path);
}  // namespace win_path

// The POSIX rules: "/" separates, a second part that begins with "/" replaces the first.
namespace posix_path {
std::string join(std::string_view first, std::string_view second);
ExtSplit split_ext(std::string_view path);
}  // namespace posix_path

// The running platform's rules.
std::string join_path(std::string_view first, std::string_view second);
ExtSplit split_ext(std::string_view path);

// UTF-8 text to a file-system path and back (wide paths on Windows).
std::filesystem::path utf8_path(std::string_view utf8);
std::string path_utf8(const std::filesystem::path& path);

}  // namespace platform
