#pragma once
// Archive readers for zip, tar with bzip2 or xz, and 7z. An archive is opened for reading, lists
// its members in archive order and unpacks them one at a time into a destination folder:
// missing folders are created, existing files overwritten, permissions, times and symbolic links
// kept, and nothing is ever written outside the destination.
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace platform {

enum class ArchiveKind { zip, tar_bzip2, tar_xz, seven_zip };

class ArchiveError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class Archive {
public:
    // Throws ArchiveError when the file is missing or is no archive of that kind.
    Archive(const std::string& path, ArchiveKind kind);
    ~Archive();  // closes
    Archive(const Archive&) = delete;
    Archive& operator=(const Archive&) = delete;

    const std::string& path() const;
    ArchiveKind kind() const;
    // Every member's stored name, in archive order: every record of a tar (files, folders and
    // links), every name of a zip or 7z (folder entries included). Read once, then kept.
    const std::vector<std::string>& members();
    // Unpacks the member at `index` of members() below the folder `dst`. Unpacking in list
    // order reads the archive once. A zip member's path is confined below `dst`; a tar or 7z
    // member that would leave `dst` (absolute, a drive, "..", or through a symbolic link) is
    // refused with ArchiveError.
    void extract(std::size_t index, const std::string& dst);
    // Unpacks the member after the last one unpacked (the first at the start) below `dst`, as
    // extract() does; false when no member is left.
    bool extract_next(const std::string& dst);
    // How far the unpacking has come through the archive file (0 to 1), told from the share of
    // the file read so far: an estimate until the member count is known.
    double read_share() const;
    // Also makes the copies that stand for symbolic links the system would not make, and
    // applies the folders' permissions and times. Idempotent.
    void close();
    // Receives one line for each symbolic link unpacked as a copy of its target.
    void on_notice(std::function<void(const std::string&)> notice);

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// Counts an archive's members on a thread of its own, so that counting and unpacking the same
// file overlap. The count is what members().size() would answer.
class MemberCount {
public:
    MemberCount(const std::string& path, ArchiveKind kind);
    ~MemberCount();  // stops a count that is still running
    MemberCount(const MemberCount&) = delete;
    MemberCount& operator=(const MemberCount&) = delete;

    // None while counting, and when the count failed.
    std::optional<std::size_t> ready() const;
    // Waits for the end of the count; none when it failed.
    std::optional<std::size_t> wait();

private:
    struct Shared;
    std::shared_ptr<Shared> shared_;
    std::thread thread_;
};

// Which rules a stored member path is read by.
enum class PathStyle { posix, windows };
PathStyle native_path_style();

namespace member_path {
// A zip member's path with its drive, leading separators and "." and ".." parts dropped, the
// rest joined by "/" (empty: the member is the destination itself). Windows also turns the
// characters that no Windows name may hold into "_" and drops trailing dots and blanks.
std::string confine(std::string_view name, PathStyle style);
// Why a tar or 7z member's path would lead outside the destination; empty when it stays inside.
std::string escape_reason(std::string_view name, PathStyle style);
}  // namespace member_path

}  // namespace platform

struct archive;
struct archive_entry;

namespace platform::archive_os {
// Platform side. While a guard lives, the calling thread's multibyte texts are UTF-8, so that
// the readers decode member names as UTF-8 (a no-op on Windows, which works in wide names).
class Utf8Names {
public:
    Utf8Names();
    ~Utf8Names();
    Utf8Names(const Utf8Names&) = delete;
    Utf8Names& operator=(const Utf8Names&) = delete;

private:
    void* previous_;
};
// Opens the file at the UTF-8 path for reading into `a`; answers a libarchive status.
int open_file(::archive* a, const std::string& utf8_path);
// A member's stored path and hard-link target as UTF-8 (empty when it has none), and setting
// them from UTF-8.
std::string entry_path(::archive_entry* e);
std::string entry_hardlink(::archive_entry* e);
std::string entry_symlink(::archive_entry* e);
void set_entry_path(::archive_entry* e, const std::string& utf8);
void set_entry_hardlink(::archive_entry* e, const std::string& utf8);
// Whether the extraction looks for symbolic links on the members' way itself (POSIX), rather
// than leaving it to libarchive's slower check (Windows, where links are reparse points).
bool own_link_check();
// Whether symbolic link members are made by make_symlink() rather than by libarchive (Windows,
// where the system may refuse them, and Wine answers yes and makes nothing).
bool makes_links_itself();
// Makes a symbolic link at `utf8_path` to `target` (a folder link when `to_folder`); false when
// the system refuses for lack of the right to make links. Throws ArchiveError otherwise.
bool make_symlink(const std::string& utf8_path, const std::string& target, bool to_folder);
// Whether a symbolic link (on Windows, any reparse point) stands at the path.
bool is_link(const std::string& utf8_path);
// Readies a file that may stand where a member is written to be replaced (Windows refuses to
// replace a read-only file).
void make_replaceable(const std::string& utf8_path);
}  // namespace platform::archive_os
