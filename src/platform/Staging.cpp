#include "platform/Staging.hpp"

#include <algorithm>
#include <stdexcept>
#include <system_error>
#include <vector>

#include "platform/Paths.hpp"

namespace platform {
namespace fs = std::filesystem;

namespace {

[[noreturn]] void fail(const std::string& what, const fs::path& path, std::error_code ec) {
    throw std::runtime_error(what + " '" + path_utf8(path) + "': " + ec.message());
}

fs::file_status status_of(const fs::path& path) {
    std::error_code ec;
    auto st = fs::symlink_status(path, ec);
    if (ec && st.type() != fs::file_type::not_found) fail("cannot look at", path, ec);
    return st;
}

std::vector<fs::path> entries_of(const fs::path& folder) {
    std::vector<fs::path> out;
    std::error_code ec;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
        out.push_back(it->path());
    if (ec) fail("cannot list", folder, ec);
    return out;
}

void set_permissions(const fs::path& path, fs::perms perms, fs::perm_options how) {
    std::error_code ec;
    fs::permissions(path, perms, how, ec);
    if (ec) fail("cannot change the permissions of", path, ec);
}

// Lets the owner change a folder's entries, or remove a file that is read-only (which Windows
// refuses). Never applied to a link, whose target it would change.
void allow_changes(const fs::path& path, const fs::file_status& st) {
    bool own = fs::is_directory(st) || fs::is_regular_file(st);
    if (own && (st.permissions() & fs::perms::owner_write) == fs::perms::none)
        set_permissions(path, fs::perms::owner_all, fs::perm_options::add);
}

void remove_one(const fs::path& path) {
    std::error_code ec;
    fs::remove(path, ec);
    if (ec) fail("cannot remove", path, ec);
}

// Renames `from` to the free place `to`. Moving a folder to another parent rewrites its "..",
// which needs write permission on the folder itself.
void rename_into(const fs::path& from, const fs::path& to, const fs::file_status& st) {
    bool locked = fs::is_directory(st) &&
                  (st.permissions() & fs::perms::owner_write) == fs::perms::none;
    if (locked) set_permissions(from, fs::perms::owner_write, fs::perm_options::add);
    std::error_code ec;
    fs::rename(from, to, ec);
    if (ec) fail("cannot move into place", to, ec);
    if (locked) set_permissions(to, st.permissions(), fs::perm_options::replace);
}

void place(const fs::path& from, const fs::path& to) {
    auto from_st = status_of(from), to_st = status_of(to);
    if (fs::is_directory(from_st) && fs::is_directory(to_st)) {
        std::error_code ec;
        auto time = fs::last_write_time(from, ec);
        if (ec) fail("cannot look at", from, ec);
        allow_changes(from, from_st);
        for (const auto& entry : entries_of(from)) place(entry, to / entry.filename());
        // The folder as unpacked, as if it had been unpacked here. Its time is a nicety that
        // Windows refuses through the standard library; the entries are in place either way.
        set_permissions(to, from_st.permissions(), fs::perm_options::replace);
        fs::last_write_time(to, time, ec);
        return;
    }
    if (fs::exists(to_st)) {
        allow_changes(to, to_st);
        remove_one(to);  // a folder only when it is empty
    }
    rename_into(from, to, from_st);
}

}  // namespace

void remove_tree(const fs::path& path) {
    auto st = status_of(path);
    if (!fs::exists(st)) return;
    allow_changes(path, st);
    if (fs::is_directory(st))
        for (const auto& entry : entries_of(path)) remove_tree(entry);
    remove_one(path);
}

Staging::Staging(const std::string& dst, const std::string& name)
    : dst_(utf8_path(dst)), folder_(dst_ / utf8_path(name)), path_(path_utf8(folder_)) {
    remove_tree(folder_);
    std::error_code ec;
    fs::create_directories(folder_, ec);
    if (ec) fail("cannot create", folder_, ec);
}

Staging::~Staging() {
    try {
        remove_tree(folder_);
    } catch (const std::exception&) {
        // Left for the next start to remove.
    }
}

const std::string& Staging::path() const {
    return path_;
}

void Staging::commit() {
    auto entries = entries_of(folder_);
    std::stable_partition(entries.begin(), entries.end(), [this](const fs::path& entry) {
        return fs::exists(status_of(dst_ / entry.filename()));
    });
    for (const auto& entry : entries) place(entry, dst_ / entry.filename());
    remove_tree(folder_);
}

}  // namespace platform
