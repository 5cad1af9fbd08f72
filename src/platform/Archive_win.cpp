#include <archive.h>
#include <archive_entry.h>
#include <windows.h>

#include <string>

#include "platform/Archive.hpp"
#include "platform/Win32_win.hpp"

namespace platform {

PathStyle native_path_style() {
    return PathStyle::windows;
}

namespace archive_os {
// Windows keeps member names in wide form; nothing to switch.
Utf8Names::Utf8Names() : previous_(nullptr) {}
Utf8Names::~Utf8Names() = default;

int open_file(::archive* a, const std::string& utf8_path) {
    return archive_read_open_filename_w(a, win32::wide_of(utf8_path).c_str(), 64 * 1024);
}
// The wide forms: libarchive's own UTF-8 form passes through the ANSI code page here.
std::string entry_path(::archive_entry* e) {
    return win32::utf8_of(archive_entry_pathname_w(e));
}
std::string entry_hardlink(::archive_entry* e) {
    return win32::utf8_of(archive_entry_hardlink_w(e));
}
std::string entry_symlink(::archive_entry* e) {
    return win32::utf8_of(archive_entry_symlink_w(e));
}
void set_entry_path(::archive_entry* e, const std::string& utf8) {
    archive_entry_copy_pathname_w(e, win32::wide_of(utf8).c_str());
}
void set_entry_hardlink(::archive_entry* e, const std::string& utf8) {
    archive_entry_copy_hardlink_w(e, win32::wide_of(utf8).c_str());
}
bool own_link_check() {
    return false;
}
bool makes_links_itself() {
    return true;
}

bool is_link(const std::string& utf8_path) {
    DWORD attrs = GetFileAttributesW(win32::wide_of(utf8_path).c_str());
    return attrs != INVALID_FILE_ATTRIBUTES && (attrs & FILE_ATTRIBUTE_REPARSE_POINT);
}

bool make_symlink(const std::string& utf8_path, const std::string& target, bool to_folder) {
    constexpr DWORD kUnprivileged = 0x2;  // Developer Mode's own flag (Windows 10 on)
    auto link = win32::wide_of(utf8_path);
    auto to = win32::wide_of(target);
    for (auto& c : to)
        if (c == L'/') c = L'\\';
    DWORD flags = to_folder ? SYMBOLIC_LINK_FLAG_DIRECTORY : 0;
    BOOL made = CreateSymbolicLinkW(link.c_str(), to.c_str(), flags | kUnprivileged);
    DWORD error = made ? 0 : GetLastError();
    if (!made && error == ERROR_INVALID_PARAMETER) {  // older systems know no such flag
        made = CreateSymbolicLinkW(link.c_str(), to.c_str(), flags);
        error = made ? 0 : GetLastError();
    }
    // Wine answers yes and makes nothing: only a link that is there counts.
    if (made) return is_link(utf8_path);
    if (error == ERROR_PRIVILEGE_NOT_HELD) return false;
    throw ArchiveError("Can't create '" + utf8_path + "': " + win32::error_text(error));
}

void make_replaceable(const std::string& utf8_path) {
    auto path = win32::wide_of(utf8_path);
    DWORD attrs = GetFileAttributesW(path.c_str());
    if (attrs != INVALID_FILE_ATTRIBUTES && (attrs & FILE_ATTRIBUTE_READONLY) &&
        !(attrs & FILE_ATTRIBUTE_DIRECTORY))
        SetFileAttributesW(path.c_str(), attrs & ~DWORD(FILE_ATTRIBUTE_READONLY));
}
}  // namespace archive_os

}  // namespace platform
