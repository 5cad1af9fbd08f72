#pragma once
// Writes archives for tests with libarchive's writers, members given one by one (any stored
// name, including ones that no archiver would write from a real folder).
#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

namespace testsupport {

struct Member {
    enum class Type { file, folder, symlink, hardlink };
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

// `bzip2_only`: one file's content compressed with bzip2, with no archive around it.
enum class Format { zip, tar_bzip2, tar_xz, tar_gzip, tar, seven_zip, bzip2_only };

void make_archive(const std::filesystem::path& out, Format format,
                  const std::vector<Member>& members);

// Compressed forms of `data`: xz in blocks of `block_size` bytes (0: one block), and bzip2.
std::string xz_compress(const std::string& data, std::size_t block_size = 0);
std::string bzip2_compress(const std::string& data);

// Breaks the compressed data of the zip member `name` (its local header stays readable).
void damage_zip_member(const std::filesystem::path& zip, const std::string& name);

// Runs a shell command line; throws when it fails.
void run(const std::string& command_line);
std::string quoted(const std::filesystem::path& path);

}  // namespace testsupport
