#pragma once
// Writes archives for tests with libarchive's writers, members given one by one (any stored
// name, including ones that no archiver would write from a real folder).
#include <cstdint>
#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

namespace testsupport {

struct Member {
    enum class Type { file, folder, symlink, hardlink, char_device, block_device, fifo };
    Type type = Type::file;
    std::string name;
    std::string data;  // a file's content, or a link's target
    int mode = 0644;
    std::time_t mtime = 1577880000;  // 2020-01-01 12:00 UTC
};

Member file(std::string name, std::string data, int mode = 0644);
Member folder(std::string name);
Member symlink_to(std::string name, std::string target);
Member hardlink_to(std::string name, std::string target);
Member special(Member::Type type, std::string name);  // a device node or a FIFO

// `bzip2_only`: one file's content compressed with bzip2, with no archive around it.
// `zip_stored`, `seven_zip_stored`: the members' data as it is, uncompressed.
enum class Format {
    zip,
    zip_stored,
    tar_bzip2,
    tar_xz,
    tar_gzip,
    tar,
    seven_zip,
    seven_zip_stored,
    bzip2_only
};

void make_archive(const std::filesystem::path& out, Format format,
                  const std::vector<Member>& members);

// A zip written byte by byte, its members stored: names as given (any bytes), the UTF-8 flag
// set or not, and Info-ZIP's Unicode path field when `unicode_path` is not empty.
struct RawZipMember {
    std::string name;
    bool utf8_flag = false;
    std::string unicode_path;
    std::string data;
};
void make_raw_zip(const std::filesystem::path& out, const std::vector<RawZipMember>& members);
// A plain ustar archive of the files `members` (names taken as bytes), uncompressed.
std::string raw_ustar(const std::vector<Member>& members);

// Compressed forms of `data`: xz in blocks of `block_size` bytes (0: one block), and bzip2.
std::string xz_compress(const std::string& data, std::size_t block_size = 0);
std::string bzip2_compress(const std::string& data);
// The single-stream `xz` with its index's record count changed to `records`, all else kept.
std::string xz_with_index_claiming(const std::string& xz, std::uint64_t records);

// Breaks the compressed data of the zip member `name` (its local header stays readable).
void damage_zip_member(const std::filesystem::path& zip, const std::string& name);

// Changes one byte in the middle of `data`, which the archive holds as it is (a stored member):
// the member then no longer matches its CRC.
void damage_stored_data(const std::filesystem::path& archive, const std::string& data);

// A 47-byte 7z archive whose header claims 2^33 pack streams, with every CRC right.
std::string seven_zip_claiming_huge_counts();

// Runs a shell command line; throws when it fails.
void run(const std::string& command_line);
std::string quoted(const std::filesystem::path& path);

}  // namespace testsupport
