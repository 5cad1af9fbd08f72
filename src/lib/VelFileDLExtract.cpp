// VelFileDL's archive extraction.
#include <utf8proc.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <stdexcept>

#include "lib/VelFileDL.hpp"
#include "lib/VelLogger.hpp"
#include "platform/Archive.hpp"
#include "platform/Paths.hpp"
#include "platform/Progress.hpp"
#include "platform/Signals.hpp"
#include "platform/Staging.hpp"

namespace fs = std::filesystem;

namespace {

std::string lower(const std::string& utf8) {
    std::string out;
    auto* p = reinterpret_cast<const utf8proc_uint8_t*>(utf8.data());
    auto left = static_cast<utf8proc_ssize_t>(utf8.size());
    while (left > 0) {
        utf8proc_int32_t cp;
        auto n = utf8proc_iterate(p, left, &cp);
        if (n <= 0) {  // not UTF-8: the byte as it is
            out += static_cast<char>(*p);
            n = 1;
        } else {
            utf8proc_uint8_t buf[4];
            auto len = utf8proc_encode_char(utf8proc_tolower(cp), buf);
            out.append(reinterpret_cast<const char*>(buf), static_cast<std::size_t>(len));
        }
        p += n;
        left -= n;
    }
    return out;
}

// The kinds by their extension, tried in this order.
std::optional<platform::ArchiveKind> archive_kind(const std::string& ext) {
    if (ext == ".zip") return platform::ArchiveKind::zip;
    if (ext.find(".bz2") != std::string::npos) return platform::ArchiveKind::tar_bzip2;
    if (ext.find(".xz") != std::string::npos) return platform::ArchiveKind::tar_xz;
    if (ext == ".7z") return platform::ArchiveKind::seven_zip;
    return std::nullopt;
}

// True when `inner` is `outer` or lies below it.
bool contains(const fs::path& outer, const fs::path& inner) {
    auto o = fs::weakly_canonical(outer), i = fs::weakly_canonical(inner);
    auto end = std::mismatch(o.begin(), o.end(), i.begin(), i.end()).first;
    return end == o.end() || (std::next(end) == o.end() && end->empty());
}

// Only a real folder at exactly that path is removed: never a link's target, and never a
// folder that holds the destination.
void remove_earlier_copy(const std::string& earlier, const std::string& dst) {
    auto path = platform::utf8_path(earlier);
    std::error_code ec;
    auto status = fs::symlink_status(path, ec);
    if (!fs::exists(status)) return;
    if (!fs::is_directory(status))
        throw std::runtime_error("cannot remove '" + earlier + "': it is not a folder");
    if (contains(path, platform::utf8_path(dst)))
        throw std::runtime_error("cannot remove '" + earlier +
                                 "': it holds the destination folder");
    fs::remove_all(path);
}

}  // namespace

bool VelFileDL::extract_file(const std::string& src, const std::string& dst) {
    auto [stem, last_ext] = platform::split_ext(src);
    auto ext = lower(last_ext);
    try {
        remove_earlier_copy(platform::join_path(dst, stem), dst);
    } catch (const std::exception& e) {
        vel_log.print_log("Failed to extract " + src + ": " + e.what());
        return false;
    }
    auto kind = archive_kind(ext);
    if (!kind) {
        vel_log.print_log("Unsupported file type: " + ext);
        return false;
    }
    try {
        // Unpacked aside and moved into place whole: a failure or an interrupt leaves nothing
        // new in `dst`, so nothing that would count as installed.
        platform::Staging staging(dst, std::string(STAGING_NAME));
        {
            platform::Archive archive(src, *kind);
            archive.on_notice([this](const std::string& line) { vel_log.print_log(line); });
            show_extract_progress(ext, archive, staging.path());
            archive.close();  // the folders' permissions and times are set where they were made
        }
        staging.commit();
    } catch (const platform::Interrupted&) {
        throw;
    } catch (const std::exception& e) {
        vel_log.print_log("Failed to extract " + src + ": " + e.what());
        return false;
    }
    return true;
}

void VelFileDL::clear_staging(const std::string& dst) {
    auto path = platform::join_path(dst, STAGING_NAME);
    try {
        platform::remove_tree(platform::utf8_path(path));
    } catch (const std::exception& e) {
        vel_log.print_log("Cannot remove " + path + ": " + e.what());
    }
}

void VelFileDL::show_extract_progress(const std::string& ext, platform::Archive& archive,
                                      const std::string& dst) {
    if (archive_kind(ext) != archive.kind())
        throw std::invalid_argument("the archive is not of the kind that " + ext + " names");
    // The count runs beside the unpacking, which would otherwise read the archive twice over.
    // Until it is known, the share of the archive read so far tells how far the unpacking is;
    // at the end the total is what was unpacked.
    platform::MemberCount count(archive.path(), archive.kind());
    platform::Progress progress(console);  // stopped also when a failure passes through
    progress.add_task("Installing", 0, "file");
    bool counted = false;
    auto follow_count = [&] {
        if (counted) return;
        if (auto n = count.ready()) {
            progress.set_exact_total(*n);
            counted = true;
        } else {
            progress.set_estimate(archive.read_share());
        }
    };
    follow_count();
    progress.start();
    std::uint64_t done = 0;
    for (;;) {
        platform::throw_if_interrupted();
        follow_count();
        if (!archive.extract_next(dst)) break;
        progress.advance(1);
        ++done;
    }
    progress.set_exact_total(done);
    progress.stop();
}
