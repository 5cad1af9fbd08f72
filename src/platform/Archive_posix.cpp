/*
 * Supplies the POSIX side of the archive code on top of libarchive and the system's own calls. The
 * name functions pass multibyte text through unconverted, so they give UTF-8 only while a
 * Utf8Names lives on the calling thread. Links are left to libarchive here, and the check for
 * links on a member's way is not.
 */
#include <archive.h>
#include <archive_entry.h>
#include <locale.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

#include "platform/Archive.hpp"

namespace platform {

PathStyle native_path_style() {
    return PathStyle::posix;
}

namespace archive_os {
namespace {
// Looked up once and then shared by the guards of all threads, so it must not be freed. When none
// of the names exists, the guard leaves the thread's locale alone.
locale_t utf8_locale() {
    static locale_t loc = [] {
        for (const char* name : {"C.UTF-8", "C.utf8", "en_US.UTF-8"})
            if (locale_t l = newlocale(LC_CTYPE_MASK, name, locale_t(0))) return l;
        return locale_t(0);
    }();
    return loc;
}
}  // namespace

Utf8Names::Utf8Names() : previous_(nullptr) {
    if (locale_t l = utf8_locale()) previous_ = uselocale(l);
}

Utf8Names::~Utf8Names() {
    // Acts on the calling thread only, so a guard must end on the thread that made it.
    if (previous_) uselocale(static_cast<locale_t>(previous_));
}

int open_file(::archive* a, const std::string& utf8_path) {
    return archive_read_open_filename(a, utf8_path.c_str(), 64 * 1024);
}
// Under the UTF-8 guard the multibyte forms are UTF-8.
std::string entry_path(::archive_entry* e) {
    const char* s = archive_entry_pathname(e);
    return s ? s : "";
}
std::string entry_hardlink(::archive_entry* e) {
    const char* s = archive_entry_hardlink(e);
    return s ? s : "";
}
std::string entry_symlink(::archive_entry* e) {
    const char* s = archive_entry_symlink(e);
    return s ? s : "";
}
void set_entry_path(::archive_entry* e, const std::string& utf8) {
    archive_entry_copy_pathname(e, utf8.c_str());
}
void set_entry_hardlink(::archive_entry* e, const std::string& utf8) {
    archive_entry_copy_hardlink(e, utf8.c_str());
}
bool own_link_check() {
    return true;
}
bool makes_links_itself() {
    return false;
}
bool make_symlink(const std::string& utf8_path, const std::string& target, bool) {
    if (::symlink(target.c_str(), utf8_path.c_str()) == 0) return true;
    throw ArchiveError("Can't create '" + utf8_path + "': " + std::strerror(errno));
}
bool is_link(const std::string& utf8_path) {
    std::error_code ec;
    // Looks at the link itself, not its target; a missing path answers false.
    return std::filesystem::is_symlink(std::filesystem::symlink_status(utf8_path, ec));
}

// A file's own mode never stops its replacement here.
void make_replaceable(const std::string&) {}
}  // namespace archive_os

}  // namespace platform
