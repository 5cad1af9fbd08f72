#include "platform/Archive.hpp"

#include <archive.h>
#include <archive_entry.h>
#include <utf8proc.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <functional>
#include <optional>
#include <set>

#include "platform/Charset.hpp"
#include "platform/Decoder.hpp"
#include "platform/Paths.hpp"
#include "platform/SevenZipCount.hpp"

namespace platform {
namespace {

constexpr int kDiskFlags =
    ARCHIVE_EXTRACT_TIME | ARCHIVE_EXTRACT_PERM | ARCHIVE_EXTRACT_SECURE_NODOTDOT;

// The errno values that libarchive gives its own format and misuse failures.
#ifdef EFTYPE
constexpr int kFormatErrno = EFTYPE;
#else
constexpr int kFormatErrno = EILSEQ;
#endif
constexpr int kMisuseErrno = EINVAL;

// libarchive's message, with the system's text when the system's call failed: libarchive's
// own codes tell nothing more.
std::string error_text(::archive* a, const char* fallback) {
    const char* text = a ? archive_error_string(a) : nullptr;
    std::string out = text ? text : fallback;
    int code = a ? archive_errno(a) : 0;
    if (code > 0 && code != kFormatErrno && code != kMisuseErrno) {
        std::string system = std::strerror(code);
        if (out.find(system) == std::string::npos) out += ": " + system;
    }
    return out;
}

bool starts_with(const char* text, std::string_view prefix) {
    return text && std::string_view(text).substr(0, prefix.size()) == prefix;
}

bool is_sep(char c, PathStyle style) {
    return c == '/' || (style == PathStyle::windows && c == '\\');
}

std::vector<std::string> split_parts(std::string_view path, PathStyle style) {
    // Starting with one empty part makes separators at the ends or side by side show up as empty
    // parts: "/a//b" gives "", "a", "", "b". Callers have to skip them.
    std::vector<std::string> parts(1);
    for (char c : path) {
        if (is_sep(c, style))
            parts.emplace_back();
        else
            parts.back() += c;
    }
    return parts;
}

std::string windows_part(std::string part) {
    for (char& c : part)
        if (std::string_view(":<>|\"?*").find(c) != std::string_view::npos) c = '_';
    while (!part.empty() && part.back() == '.') part.pop_back();
    return part;
}

// Whether one of two paths below the root is the other or lies below it.
bool nested(const std::string& a, const std::string& b) {
    auto below = [](const std::string& inner, const std::string& outer) {
        return outer.empty() ||
               (inner.size() > outer.size() && inner.compare(0, outer.size(), outer) == 0 &&
                inner[outer.size()] == '/');
    };
    return a == b || below(a, b) || below(b, a);
}

// Where a symbolic link's stored target leads from the link at `rel` (a path below the root),
// as a path below the root; none when it leads outside.
std::optional<std::string> link_target_below_root(const std::string& rel, std::string_view target,
                                                  PathStyle style) {
    if (style == PathStyle::windows && !win_path::split_drive(target).drive.empty())
        return std::nullopt;
    if (!target.empty() && is_sep(target[0], style)) return std::nullopt;
    auto parts = split_parts(rel, PathStyle::posix);
    parts.pop_back();  // the link's own name
    for (auto& part : split_parts(target, style)) {
        if (part.empty() || part == ".") continue;
        if (part != "..") {
            parts.push_back(part);
        } else if (parts.empty()) {
            return std::nullopt;
        } else {
            parts.pop_back();
        }
    }
    std::string out;
    for (const auto& part : parts) out += (out.empty() ? "" : "/") + part;
    return out;
}

// Text that is UTF-8 where it can be read so; each other byte becomes `other(byte)`.
template <typename Other>
std::string utf8_or(std::string_view bytes, Other other) {
    std::string out;
    auto* p = reinterpret_cast<const utf8proc_uint8_t*>(bytes.data());
    auto left = static_cast<utf8proc_ssize_t>(bytes.size());
    while (left > 0) {
        utf8proc_int32_t cp;
        auto n = utf8proc_iterate(p, left, &cp);
        if (n > 0) {
            out.append(reinterpret_cast<const char*>(p), static_cast<std::size_t>(n));
        } else {
            utf8proc_uint8_t buf[4];
            auto len = utf8proc_encode_char(other(*p), buf);
            out.append(reinterpret_cast<const char*>(buf), static_cast<std::size_t>(len));
            n = 1;
        }
        p += n;
        left -= n;
    }
    return out;
}

bool is_utf8(std::string_view bytes) {
    bool valid = true;
    utf8_or(bytes, [&](unsigned char) {
        valid = false;
        return utf8proc_int32_t('?');
    });
    return valid;
}

// A zip name stored without the UTF-8 flag: UTF-8 when it reads as such (what Info-ZIP's zip
// writes), otherwise code page 437, as the zip format has it.
std::string zip_legacy_name(std::string_view bytes) {
    if (is_utf8(bytes)) return std::string(bytes);
    static const auto cp437 = single_byte_code_points("CP437");
    std::string out;
    for (unsigned char c : bytes) {
        int cp = c < 0x80 ? c : cp437 ? (*cp437)[c] : -1;
        utf8proc_uint8_t buf[4];
        auto len = utf8proc_encode_char(cp < 0 ? 0xFFFD : cp, buf);
        out.append(reinterpret_cast<const char*>(buf), static_cast<std::size_t>(len));
    }
    return out;
}

// One pass over the archive file with the kind's reader.
class Reader {
public:
    // A compressed tar is decoded by our own Decoder, on threads of its own (`parallel`: more
    // than one where the file allows), and libarchive reads the plain tar.
    // `stop`, when given, ends the reading of decoded data as soon as it is set.
    // `stored_names`: names as their bytes are stored, in no character set.
    Reader(const std::string& path, ArchiveKind kind, bool parallel = false,
           const std::atomic<bool>* stop = nullptr, bool stored_names = false)
        : path_(path), kind_(kind), stored_names_(stored_names), stop_(stop) {
        if (!a_) throw ArchiveError("out of memory");
        enable(kind);
        if (kind == ArchiveKind::tar_bzip2 || kind == ArchiveKind::tar_xz) {
            open_decoded(path, kind, parallel);
        } else if (archive_os::open_file(a_, path) != ARCHIVE_OK) {
            fail_to_open();
        } else {
            std::error_code ec;
            size_ = std::filesystem::file_size(utf8_path(path), ec);
        }
    }
    Reader(const Reader&) = delete;
    Reader& operator=(const Reader&) = delete;

    ::archive* get() const { return a_; }

    // How much of the archive file lies behind what was read (0 to 1).
    double share() const {
        if (decoder_) return decoder_->consumed_share();
        auto at = archive_filter_bytes(a_, -1);
        if (size_ == 0 || at <= 0) return 0;
        return std::min(1.0, static_cast<double>(at) / static_cast<double>(size_));
    }

    // The next member's header, or nullptr at the end.
    archive_entry* next() {
        archive_entry* entry = nullptr;
        int r = archive_read_next_header(a_, &entry);
        if (r == ARCHIVE_EOF) return nullptr;
        name_unread_ = r == ARCHIVE_WARN && unread_name_warning();
        if (r != ARCHIVE_OK && !name_unread_ && !(r == ARCHIVE_WARN && harmless_header_warning()))
            fail("cannot read a member");
        ++read_;
        return entry;
    }
    void skip_data() {
        if (archive_read_data_skip(a_) != ARCHIVE_OK) fail("cannot read a member");
    }
    [[noreturn]] void fail(const char* fallback) const {
        throw ArchiveError(error_text(a_, fallback));
    }

    // The stored name of the member that next() gave last, as UTF-8. A tar name that is not
    // UTF-8 keeps its own bytes on POSIX, and every character that can be read on Windows.
    std::string name(archive_entry* entry) {
        if (!name_unread_) return archive_os::entry_path(entry);
        if (kind_ == ArchiveKind::zip) {
            // Info-ZIP's Unicode path field may have given the name after all.
            auto from_field = archive_os::entry_path(entry);
            if (!from_field.empty()) return from_field;
            return zip_legacy_name(stored_name(read_ - 1));
        }
        const char* kept = archive_entry_pathname(entry);  // a pax name keeps its bytes
        std::string bytes = kept && *kept ? kept : stored_name(read_ - 1);
        if (native_path_style() == PathStyle::posix) return bytes;
        return utf8_or(bytes, [](unsigned char) { return utf8proc_int32_t(0xFFFD); });
    }

private:
    // What libarchive says when a stored name is not in the character set it was read in;
    // name() then reads the name's bytes.
    bool unread_name_warning() const {
        const char* text = archive_error_string(a_);
        if (kind_ == ArchiveKind::zip) return starts_with(text, "Pathname cannot be converted");
        if (kind_ == ArchiveKind::seven_zip) return false;
        return starts_with(text, "Pathname can't be converted");
    }
    // A tar's owner and group names are never restored: one that cannot be read changes nothing.
    bool harmless_header_warning() const {
        const char* text = archive_error_string(a_);
        return starts_with(text, "Uname can't be converted") ||
               starts_with(text, "Gname can't be converted");
    }
    // The bytes of the name at `index`, from a second reader that converts nothing.
    std::string stored_name(std::size_t index) {
        if (!stored_ || stored_->read_ > index) {
            stored_.reset();
            stored_ = std::make_unique<Reader>(path_, kind_, false, nullptr, true);
        }
        archive_entry* entry = nullptr;
        while (stored_->read_ <= index)
            if (!(entry = stored_->next())) fail("cannot read a member");
        const char* bytes = entry ? archive_entry_pathname(entry) : nullptr;
        if (!bytes || !*bytes)
            throw ArchiveError("member number " + std::to_string(index + 1) +
                               " has a name that cannot be read");
        return bytes;
    }
    [[noreturn]] void fail_to_open() const {
        throw ArchiveError(error_text(a_, "cannot open the archive"));
    }
    void enable(ArchiveKind kind) {
        int r = ARCHIVE_OK;
        switch (kind) {
            case ArchiveKind::zip:
                r = archive_read_support_format_zip(a_);
                // Every name read as UTF-8 first: names without the UTF-8 flag too.
                if (r == ARCHIVE_OK && !stored_names_)
                    r = archive_read_set_format_option(a_, "zip", "hdrcharset", "UTF-8");
                break;
            case ArchiveKind::tar_bzip2:
            case ArchiveKind::tar_xz:
                r = enable_tar();
                break;
            case ArchiveKind::seven_zip:
                r = archive_read_support_format_7zip(a_);
                break;
        }
        if (r != ARCHIVE_OK) fail("cannot open the archive");
    }
    // Plain tar names are read as UTF-8 too, not in a Windows code page.
    int enable_tar() {
        int r = archive_read_support_format_tar(a_);
        if (r != ARCHIVE_OK || stored_names_) return r;
        return archive_read_set_format_option(a_, "tar", "hdrcharset", "UTF-8");
    }
    void open_decoded(const std::string& path, ArchiveKind kind, bool parallel) {
        auto codec = kind == ArchiveKind::tar_xz ? Decoder::Codec::xz : Decoder::Codec::bzip2;
        try {
            decoder_ = std::make_unique<Decoder>(path, codec, parallel);
        } catch (const DecodeError& e) {
            throw ArchiveError(e.what());
        }
        if (archive_read_open(a_, this, nullptr, read_decoded, nullptr) != ARCHIVE_OK)
            fail("cannot open the archive");
    }
    static la_ssize_t read_decoded(::archive* a, void* reader, const void** buf) {
        auto* self = static_cast<Reader*>(reader);
        if (self->stop_ && *self->stop_) {
            archive_set_error(a, -1, "stopped");
            return -1;
        }
        try {
            auto bytes = self->decoder_->next();
            *buf = bytes.data();
            return static_cast<la_ssize_t>(bytes.size());
        } catch (const std::exception& e) {
            archive_set_error(a, -1, "%s", e.what());
            return -1;
        }
    }

    struct Handle {
        ::archive* p = archive_read_new();
        Handle() = default;
        Handle(const Handle&) = delete;
        Handle& operator=(const Handle&) = delete;
        ~Handle() { archive_read_free(p); }
        operator ::archive*() const { return p; }
    };
    std::string path_;
    ArchiveKind kind_;
    bool stored_names_;
    const std::atomic<bool>* stop_;
    std::size_t read_ = 0;     // headers read
    bool name_unread_ = false;  // the last header's name was not in the reader's character set
    std::unique_ptr<Reader> stored_;
    std::uint64_t size_ = 0;
    std::unique_ptr<Decoder> decoder_;  // destroyed after the archive, which reads from it
    Handle a_;
};

// Keeps every member from being written through a symbolic link below the root: the member's
// folders must be real ones, and a link at the member's own place is replaced, not followed.
// Folders once seen to be real are remembered, so each is looked at once per extraction
// (libarchive's own check opens every folder on the way for every member).
class LinkGuard {
public:
    void reset(const std::string& root) {
        root_ = root;
        real_.clear();
    }
    // `rel`: a normalised member path below the root.
    void check_folders(const std::string& rel) {
        // Visits the parents from the top down: "a/b/c" looks at "a", then "a/b". The last part is
        // left to clear_place. The order matters, because a path is only worth looking at once the
        // folders above it are known to be real.
        for (auto at = rel.find('/'); at != std::string::npos; at = rel.find('/', at + 1)) {
            auto folder = rel.substr(0, at);
            if (real_.count(folder)) continue;
            std::error_code ec;
            auto status = std::filesystem::symlink_status(utf8_path(root_ + '/' + folder), ec);
            if (std::filesystem::is_symlink(status))
                throw ArchiveError("Cannot extract through symlink " + root_ + '/' + folder);
            if (!std::filesystem::is_directory(status)) return;  // made, or replaced, by the writer
            real_.insert(folder);
        }
    }
    void clear_place(const std::string& rel, bool becomes_folder) {
        auto path = utf8_path(root_ + '/' + rel);
        std::error_code ec;
        if (std::filesystem::is_symlink(std::filesystem::symlink_status(path, ec)))
            std::filesystem::remove(path, ec);
        // A file or link put here may replace a folder seen earlier, so what was remembered about
        // that folder and those below it no longer holds.
        if (!becomes_folder) forget(rel);
    }
    // After a member was written: its folders are real ones now.
    void written(const std::string& rel) {
        for (auto at = rel.find('/'); at != std::string::npos; at = rel.find('/', at + 1))
            real_.insert(rel.substr(0, at));
    }

private:
    void forget(const std::string& rel) {
        real_.erase(rel);
        // In the sorted set everything below rel lies from rel + '/' up to, but not including, rel
        // + '0', the character after '/'. For "a/b" this removes "a/b/c" and "a/b/d/e" and keeps
        // "a/bc". The folder itself sorts before that range, hence the separate erase.
        real_.erase(real_.lower_bound(rel + '/'), real_.lower_bound(rel + char('/' + 1)));
    }

    std::string root_;
    std::set<std::string> real_;
};

class DiskWriter {
public:
    DiskWriter() : a_(archive_write_disk_new()) {
        if (!a_) throw ArchiveError("out of memory");
        int flags = archive_os::own_link_check() ? kDiskFlags
                                                 : kDiskFlags | ARCHIVE_EXTRACT_SECURE_SYMLINKS;
        if (archive_write_disk_set_options(a_, flags) != ARCHIVE_OK) {
            archive_write_free(a_);
            throw ArchiveError("cannot ready the writer");
        }
    }
    ~DiskWriter() { archive_write_free(a_); }
    DiskWriter(const DiskWriter&) = delete;
    DiskWriter& operator=(const DiskWriter&) = delete;

    // `name`: the member as stored, for the failure texts.
    void write(Reader& in, archive_entry* entry, const std::string& name) {
        archive_os::make_replaceable(archive_os::entry_path(entry));
        // A plain file without holes needs no resizing once its data is in. The Windows writer
        // leaves the file open when that resizing fails (on a full disk), and an open file
        // cannot be removed there until the program ends.
        if (archive_entry_filetype(entry) == AE_IFREG && !archive_entry_hardlink(entry) &&
            archive_entry_sparse_count(entry) == 0)
            archive_entry_unset_size(entry);
        if (archive_write_header(a_, entry) != ARCHIVE_OK) fail(name);
        copy_data(in, name);
        if (archive_write_finish_entry(a_) != ARCHIVE_OK) fail(name);
    }
    // Applies the folders' permissions and times, which wait for their last member.
    void close() {
        if (archive_write_close(a_) != ARCHIVE_OK)
            throw ArchiveError(error_text(a_, "cannot finish the folders"));
    }

private:
    void copy_data(Reader& in, const std::string& name) {
        const void* buf;
        size_t size;
        la_int64_t offset;
        for (;;) {
            int r = archive_read_data_block(in.get(), &buf, &size, &offset);
            if (r == ARCHIVE_EOF) return;
            // A warning here is a damaged member (its data does not match its CRC).
            if (r != ARCHIVE_OK)
                throw ArchiveError(member_failure(name, error_text(in.get(), "cannot read it")));
            if (archive_write_data_block(a_, buf, size, offset) != ARCHIVE_OK) fail(name);
        }
    }
    [[noreturn]] void fail(const std::string& name) const {
        throw ArchiveError(member_failure(name, error_text(a_, "cannot write it")));
    }
    static std::string member_failure(const std::string& name, const std::string& why) {
        return "cannot unpack member '" + name + "': " + why;
    }

    ::archive* a_;
};

// Symbolic links that the system would not make (the user lacks the right, as on Windows without
// Developer Mode, or under Wine), unpacked at the end as copies of what they point to: a target
// may be a member that comes later, and a folder is copied whole once every member is in.
class LinkCopies {
public:
    struct Copy {
        std::string root, name, rel, target, source;  // source: the target's path below root
    };
    void add(Copy c) { left_.push_back(std::move(c)); }
    void clear() { left_.clear(); }

    // A copy waits while another link's place lies on its target's way or within it.
    void make(const std::function<void(const std::string&)>& notice) {
        while (!left_.empty()) {
            bool made = false;
            for (std::size_t i = 0; i < left_.size();) {
                if (waits(i)) {
                    ++i;
                    continue;
                }
                make_one(left_[i], notice);
                left_.erase(left_.begin() + static_cast<std::ptrdiff_t>(i));
                made = true;
            }
            if (!made)
                throw ArchiveError("member '" + left_.front().name + "' is a symbolic link to '" +
                                   left_.front().target + "', which leads back to itself");
        }
    }

private:
    bool waits(std::size_t i) const {
        for (std::size_t k = 0; k < left_.size(); ++k)
            if (k != i && left_[k].root == left_[i].root && nested(left_[k].rel, left_[i].source))
                return true;
        return false;
    }
    static void make_one(const Copy& c, const std::function<void(const std::string&)>& notice) {
        auto refuse = [&](const std::string& why) {
            throw ArchiveError("member '" + c.name + "' is a symbolic link to '" + c.target +
                               "', " + why);
        };
        if (nested(c.rel, c.source)) refuse("which holds the link itself");
        for (const auto* rel : {&c.source, &c.rel})
            for (auto at = rel->find('/'); at != std::string::npos; at = rel->find('/', at + 1))
                if (archive_os::is_link(c.root + '/' + rel->substr(0, at)))
                    refuse("and its way passes a symbolic link");
        auto from = utf8_path(c.root + (c.source.empty() ? "" : "/" + c.source));
        auto to = utf8_path(c.root + '/' + c.rel);
        std::error_code ec;
        auto status = std::filesystem::status(from, ec);
        if (!std::filesystem::exists(status)) refuse("which is not in the destination folder");
        if (std::filesystem::is_directory(status)) {
            std::filesystem::copy(from, to,
                                  std::filesystem::copy_options::recursive |
                                      std::filesystem::copy_options::overwrite_existing,
                                  ec);
        } else {
            archive_os::make_replaceable(c.root + '/' + c.rel);
            std::filesystem::copy_file(from, to,
                                       std::filesystem::copy_options::overwrite_existing, ec);
        }
        if (ec) refuse("and copying it failed: " + ec.message());
        if (notice)
            notice("Cannot create the symbolic link " + c.name + ": unpacked a copy of " +
                   c.target + " in its place");
    }

    std::vector<Copy> left_;
};

}  // namespace

namespace member_path {

// A ".." is dropped, not resolved, so it does not cancel the part before it: "/a/../b//c" becomes
// "a/b/c".
std::string confine(std::string_view name, PathStyle style) {
    if (style == PathStyle::windows) name.remove_prefix(win_path::split_drive(name).drive.size());
    std::string out;
    for (auto& part : split_parts(name, style)) {
        if (part.empty() || part == "." || part == "..") continue;
        if (style == PathStyle::windows) part = windows_part(part);
        // Tested again because windows_part can leave nothing, as it does for "...".
        if (part.empty()) continue;
        if (!out.empty()) out += '/';
        out += part;
    }
    return out;
}

// Stricter than working out where the path ends: "a/../b" is refused although it would stay
// inside. A name such as "a..b" passes, since only a whole part counts.
std::string escape_reason(std::string_view name, PathStyle style) {
    if (style == PathStyle::windows && !win_path::split_drive(name).drive.empty())
        return "it names a drive";
    if (!name.empty() && is_sep(name[0], style)) return "it is an absolute path";
    for (const auto& part : split_parts(name, style))
        if (part == "..") return "it climbs out with \"..\"";
    return "";
}

}  // namespace member_path

struct Archive::Impl {
    std::string path;
    ArchiveKind kind;
    std::optional<std::vector<std::string>> members;
    std::unique_ptr<Reader> reader;  // the extraction pass
    std::size_t next_index = 0;      // the member whose header the reader reads next
    std::unique_ptr<DiskWriter> disk;
    std::string dst, root;  // root: dst created and resolved, so no link lies on its path
    bool own_link_check = archive_os::own_link_check();
    LinkGuard links;
    LinkCopies link_copies;
    std::function<void(const std::string&)> notice;

    // Leaves the reader just before the header of `index`. With next_index 5, a request for 7
    // skips two members, while a request for 2 reopens the file and skips two from the start. The
    // index is passed by value, so a caller may hand in next_index itself although it is reset
    // here.
    Reader& reader_before(std::size_t index) {
        if (!reader || index < next_index) {
            reader.reset();
            reader = std::make_unique<Reader>(path, kind, true);
            next_index = 0;
        }
        for (; next_index < index; ++next_index) {
            if (!reader->next()) throw ArchiveError("the archive has no such member");
            reader->skip_data();
        }
        return *reader;
    }

    // The folder is created first because canonical() needs an existing path. Resolving it lets
    // the destination itself be reached through a link. Remembered folders are relative to the
    // root, so a change of destination must clear them.
    const std::string& root_of(const std::string& folder) {
        if (root.empty() || folder != dst) {
            auto p = utf8_path(folder);
            std::filesystem::create_directories(p);
            root = path_utf8(std::filesystem::canonical(p));
            dst = folder;
            links.reset(root);
        }
        return root;
    }

    // Where the member lands below the root, its parts joined by "/"; nullopt when there is
    // nothing to write (the destination itself).
    std::optional<std::string> target(archive_entry* entry, const std::string& name) {
        auto style = native_path_style();
        if (kind != ArchiveKind::zip) refuse_if_escaping(name, style);
        // zip's rule drops what would leave the root; what else it drops ("", ".") changes
        // nothing for the others.
        auto rel = member_path::confine(name, style);
        if (!rel.empty()) return rel;
        if (archive_entry_filetype(entry) == AE_IFDIR) return std::nullopt;
        throw ArchiveError("member '" + name + "' has no name to write it under");
    }

    // A hard link's target, as stored, becomes a path below the root.
    void place_hardlink(archive_entry* entry, const std::string& name) {
        auto link = archive_os::entry_hardlink(entry);
        if (link.empty()) return;
        auto style = native_path_style();
        auto reason = member_path::escape_reason(link, style);
        if (!reason.empty())
            throw ArchiveError("member '" + name + "' leads outside the destination folder: " +
                               "it is a hard link to '" + link + "', and " + reason);
        auto rel = member_path::confine(link, style);
        if (own_link_check) links.check_folders(rel);
        archive_os::set_entry_hardlink(entry, root + '/' + rel);
    }

    void write(Reader& in, archive_entry* entry, const std::string& folder) {
        const auto& base = root_of(folder);
        auto name = in.name(entry);
        refuse_special(entry, name);
        auto rel = target(entry, name);
        if (!rel) return;
        place_hardlink(entry, name);
        if (archive_entry_filetype(entry) == AE_IFLNK && archive_os::makes_links_itself()) {
            write_link(entry, name, *rel);
            return;
        }
        // Set-id and sticky bits are not taken from outside input; the others stay.
        archive_entry_set_perm(entry, archive_entry_perm(entry) & 0777);
        bool is_folder = archive_entry_filetype(entry) == AE_IFDIR;
        if (own_link_check) {
            links.check_folders(*rel);
            links.clear_place(*rel, is_folder);
        }
        archive_os::set_entry_path(entry, base + '/' + *rel);
        if (!disk) disk = std::make_unique<DiskWriter>();
        disk->write(in, entry, name);
        if (own_link_check) links.written(*rel);
    }

    // A symbolic link made by the platform side; when the system refuses it for lack of the
    // right, its target inside the destination is copied in its place at the end.
    void write_link(archive_entry* entry, const std::string& name, const std::string& rel) {
        auto target = archive_os::entry_symlink(entry);
        for (auto at = rel.find('/'); at != std::string::npos; at = rel.find('/', at + 1))
            if (archive_os::is_link(root + '/' + rel.substr(0, at)))
                throw ArchiveError("Cannot extract through symlink " + root + '/' +
                                   rel.substr(0, at));
        auto place = root + '/' + rel;
        std::error_code ec;
        std::filesystem::create_directories(utf8_path(place).parent_path(), ec);
        archive_os::make_replaceable(place);
        std::filesystem::remove(utf8_path(place), ec);  // a file, a link or an empty folder
        auto source = link_target_below_root(rel, target, native_path_style());
        bool to_folder = (source && std::filesystem::is_directory(
                                        utf8_path(root + (source->empty() ? "" : "/" + *source)),
                                        ec)) ||
                         archive_entry_symlink_type(entry) == AE_SYMLINK_TYPE_DIRECTORY;
        if (archive_os::make_symlink(place, target, to_folder)) return;
        if (!source)
            throw ArchiveError("member '" + name + "' is a symbolic link to '" + target +
                               "', which leads outside the destination folder");
        link_copies.add({root, name, rel, target, *source});
    }

    // Devices, FIFOs and sockets are never made from an archive.
    static void refuse_special(archive_entry* entry, const std::string& name) {
        const char* what = nullptr;
        switch (archive_entry_filetype(entry)) {
            case AE_IFCHR:
                what = "a character device";
                break;
            case AE_IFBLK:
                what = "a block device";
                break;
            case AE_IFIFO:
                what = "a FIFO";
                break;
            case AE_IFSOCK:
                what = "a socket";
                break;
            default:
                return;
        }
        throw ArchiveError("member '" + name + "' is " + what +
                           ", which is not unpacked from an archive");
    }

    static void refuse_if_escaping(const std::string& name, PathStyle style) {
        auto reason = member_path::escape_reason(name, style);
        if (!reason.empty())
            throw ArchiveError("member '" + name +
                               "' leads outside the destination folder: " + reason);
    }
};

Archive::Archive(const std::string& path, ArchiveKind kind) : impl_(std::make_unique<Impl>()) {
    archive_os::Utf8Names names;
    impl_->path = path;
    impl_->kind = kind;
    impl_->reader = std::make_unique<Reader>(path, kind, true);  // fails early for a wrong file
}

Archive::~Archive() {
    impl_->link_copies.clear();  // a failure passed: what is unpacked stays as it is
    try {
        close();
    } catch (...) {
    }
}

void Archive::on_notice(std::function<void(const std::string&)> notice) {
    impl_->notice = std::move(notice);
}

const std::string& Archive::path() const {
    return impl_->path;
}

ArchiveKind Archive::kind() const {
    return impl_->kind;
}

const std::vector<std::string>& Archive::members() {
    if (!impl_->members) {
        archive_os::Utf8Names names;
        Reader listing(impl_->path, impl_->kind);
        std::vector<std::string> list;
        while (archive_entry* entry = listing.next()) {
            list.push_back(listing.name(entry));
            listing.skip_data();
        }
        impl_->members = std::move(list);
    }
    return *impl_->members;
}

void Archive::extract(std::size_t index, const std::string& dst) {
    archive_os::Utf8Names names;
    auto& in = impl_->reader_before(index);
    archive_entry* entry = in.next();
    if (!entry) throw ArchiveError("the archive has no such member");
    // Counted before the write: the reader is past this header even if the member is then refused,
    // and extract_next must go on with the one after it.
    ++impl_->next_index;
    impl_->write(in, entry, dst);
}

bool Archive::extract_next(const std::string& dst) {
    archive_os::Utf8Names names;
    auto& in = impl_->reader_before(impl_->next_index);
    archive_entry* entry = in.next();
    if (!entry) return false;
    ++impl_->next_index;
    impl_->write(in, entry, dst);
    return true;
}

struct MemberCount::Shared {
    std::atomic<bool> stop{false};
    std::atomic<bool> done{false};
    std::size_t count = 0;
};

MemberCount::MemberCount(const std::string& path, ArchiveKind kind)
    : shared_(std::make_shared<Shared>()) {
    // The thread holds its own reference to the shared state and copies of the arguments, so it
    // does not depend on the caller's strings.
    thread_ = std::thread([s = shared_, path, kind] {
        try {
            if (kind == ArchiveKind::seven_zip) {
                // When this shorter way gives no number, the count falls through to reading the
                // headers below.
                if (auto n = seven_zip_member_count(path)) {
                    s->count = *n;
                    s->done = true;
                    return;
                }
            }
            // The guard works per thread, so one held by the creating thread would not help here.
            archive_os::Utf8Names names;
            Reader listing(path, kind, false, &s->stop);
            std::size_t n = 0;
            // The flag is looked at between members, and for a compressed tar also inside
            // read_decoded, so a long member does not hold up a stop.
            while (!s->stop && listing.next()) {
                ++n;
                listing.skip_data();
            }
            if (s->stop) return;
            // The count must be set before done: ready() reads the plain count only after it has
            // seen the atomic flag, which makes the value visible to it.
            s->count = n;
            s->done = true;
        } catch (const std::exception&) {
            // The unpacking meets the same failure and reports it.
        }
    });
}

// Joining is required, since destroying a joinable std::thread ends the program. Setting stop
// first keeps the wait short.
MemberCount::~MemberCount() {
    shared_->stop = true;
    if (thread_.joinable()) thread_.join();
}

std::optional<std::size_t> MemberCount::ready() const {
    if (!shared_->done) return std::nullopt;
    return shared_->count;
}

std::optional<std::size_t> MemberCount::wait() {
    // After a first wait the thread is no longer joinable, so further calls just return the stored
    // result.
    if (thread_.joinable()) thread_.join();
    return ready();
}

double Archive::read_share() const {
    return impl_->reader ? impl_->reader->share() : 0;
}

void Archive::close() {
    archive_os::Utf8Names names;
    auto disk = std::move(impl_->disk);  // closed once, also when closing fails
    impl_->reader.reset();
    auto copies = std::move(impl_->link_copies);
    copies.make(impl_->notice);
    if (disk) disk->close();
}

}  // namespace platform
