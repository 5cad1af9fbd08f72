/*
 * Joins and splits paths as text, without touching the file system, and converts between UTF-8 and
 * std::filesystem::path. The Windows functions first cut off the drive with split_drive and then
 * work on the rest, while the POSIX ones need only the last slash. Both split_ext versions find
 * where the final component starts and leave the cut to split_at_last_dot.
 */
#include "platform/Paths.hpp"

#include <algorithm>
#include <cctype>

namespace platform {
namespace {

bool is_win_sep(char c) {
    return c == '\\' || c == '/';
}

std::string lower(std::string_view s) {
    std::string out(s);
    // The lambda takes unsigned char because std::tolower is undefined for the negative values
    // that non-ASCII bytes have where char is signed.
    std::transform(out.begin(), out.end(), out.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return out;
}

// `component_start` is where the final component begins.
ExtSplit split_at_last_dot(std::string_view path, std::size_t component_start) {
    auto dot = path.rfind('.');
    if (dot == std::string_view::npos || dot < component_start) return {std::string(path), ""};
    // In ".profile" the dot is at 0 and first_other is 1, so there is no extension. "a.tar.gz" has
    // its last dot at 5 and gives "a.tar" and ".gz".
    auto first_other = path.find_first_not_of('.', component_start);
    if (first_other >= dot) return {std::string(path), ""};  // only leading dots before it
    return {std::string(path.substr(0, dot)), std::string(path.substr(dot))};
}

}  // namespace

namespace win_path {

DriveSplit split_drive(std::string_view path) {
    if (path.size() >= 2 && is_win_sep(path[0]) && is_win_sep(path[1])) {
        // Replacing separators keeps the length, so offsets found in norm also fit path, and the
        // results keep the caller's own separators.
        std::string norm(path);
        std::replace(norm.begin(), norm.end(), '/', '\\');
        std::size_t start = lower(norm.substr(0, 8)) == "\\\\?\\unc\\" ? 8 : 2;
        auto server_end = norm.find('\\', start);
        // Without a complete server and share followed by a separator, the whole path counts as
        // the drive. "\\srv\share\x" has separators at 5 and 11 and gives "\\srv\share" and "\x".
        if (server_end == std::string::npos) return {std::string(path), ""};
        auto share_end = norm.find('\\', server_end + 1);
        if (share_end == std::string::npos) return {std::string(path), ""};
        return {std::string(path.substr(0, share_end)), std::string(path.substr(share_end))};
    }
    if (path.size() >= 2 && path[1] == ':')
        return {std::string(path.substr(0, 2)), std::string(path.substr(2))};
    return {"", std::string(path)};
}

std::string join(std::string_view first, std::string_view second) {
    auto [drive, rest] = split_drive(first);
    auto [second_drive, second_rest] = split_drive(second);
    if (!second_rest.empty() && is_win_sep(second_rest[0])) {
        // "C:\a" with "\b" keeps the drive and gives "C:\b".
        if (!second_drive.empty() || drive.empty()) drive = second_drive;
        rest = second_rest;
    } else if (!second_drive.empty() && second_drive != drive) {
        // "C:\a" with "D:b" gives "D:b", but with "c:b" it gives "c:\a\b", in the second part's
        // case.
        if (lower(second_drive) != lower(drive)) return second_drive + second_rest;
        drive = second_drive;  // the same drive in other case
        if (!rest.empty() && !is_win_sep(rest.back())) rest += '\\';
        rest += second_rest;
    } else {
        if (!rest.empty() && !is_win_sep(rest.back())) rest += '\\';
        rest += second_rest;
    }
    // A share needs a separator before a relative rest.
    if (!rest.empty() && !is_win_sep(rest[0]) && !drive.empty() && drive.back() != ':')
        return drive + '\\' + rest;
    // A bare drive letter gets no separator: "C:" with "a" stays "C:a", which is relative to that
    // drive's current folder.
    return drive + rest;
}

ExtSplit split_ext(std::string_view path) {
    auto drive_len = split_drive(path).drive.size();
    auto sep = path.find_last_of("\\/");
    std::size_t start = sep == std::string_view::npos ? 0 : sep + 1;
    // The drive length keeps a dot in a share name from starting an extension, as in
    // "\\srv\share.x".
    return split_at_last_dot(path, std::max(start, drive_len));
}

}  // namespace win_path

namespace posix_path {

std::string join(std::string_view first, std::string_view second) {
    if (!second.empty() && second[0] == '/') return std::string(second);
    std::string out(first);
    // An empty second part leaves a trailing slash: "a" with "" gives "a/".
    if (!out.empty() && out.back() != '/') out += '/';
    out += second;
    return out;
}

ExtSplit split_ext(std::string_view path) {
    auto sep = path.rfind('/');
    return split_at_last_dot(path, sep == std::string_view::npos ? 0 : sep + 1);
}

}  // namespace posix_path

std::filesystem::path utf8_path(std::string_view utf8) {
    // char8_t makes the path constructor read the bytes as UTF-8 whatever the native narrow
    // encoding is.
    return std::filesystem::path(
        std::u8string(reinterpret_cast<const char8_t*>(utf8.data()), utf8.size()));
}

std::string path_utf8(const std::filesystem::path& path) {
    auto text = path.u8string();
    return std::string(reinterpret_cast<const char*>(text.data()), text.size());
}

}  // namespace platform
