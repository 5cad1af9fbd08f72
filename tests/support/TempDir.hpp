#pragma once
// A fresh folder for one test, removed with everything in it at the end. `Cwd` moves the working
// directory there for the test's lifetime (the log folder is relative to it).
#include <filesystem>
#include <string>

namespace testsupport {

class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

private:
    std::filesystem::path path_;
};

class Cwd {
public:
    explicit Cwd(const std::filesystem::path& dir);
    ~Cwd();

private:
    std::filesystem::path previous_;
};

std::string read_file(const std::filesystem::path& path);
void write_file(const std::filesystem::path& path, const std::string& content);
// `text` as the program writes it to a text file here: each "\n" as the platform's line end.
std::string with_platform_line_ends(const std::string& text);

}  // namespace testsupport
