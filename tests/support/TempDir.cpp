/*
 * Gives a test a folder of its own and a working directory that is put back afterwards, plus
 * helpers that read and write whole files byte for byte.
 */
#include "support/TempDir.hpp"

#include <spdlog/details/os.h>

#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>

namespace testsupport {

TempDir::TempDir() {
    std::random_device rd;
    auto base = std::filesystem::temp_directory_path();
    for (int i = 0; i < 100; ++i) {
        auto p = base / ("velsky-test-" + std::to_string(rd()));
        // create_directory answers false when the folder already exists, so one left by another
        // run is not reused; the loop then draws a new number, for at most 100 tries.
        if (std::filesystem::create_directory(p)) {
            path_ = std::filesystem::canonical(p);
            return;
        }
    }
    throw std::runtime_error("cannot create a temporary folder");
}

TempDir::~TempDir() {
    // With an error_code, remove_all reports file system errors without throwing, which would be
    // fatal in a destructor.
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
}

Cwd::Cwd(const std::filesystem::path& dir) : previous_(std::filesystem::current_path()) {
    std::filesystem::current_path(dir);
}

Cwd::~Cwd() {
    std::error_code ec;
    std::filesystem::current_path(previous_, ec);
}

std::string read_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + path.string());
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

void write_file(const std::filesystem::path& path, const std::string& content) {
    if (path.has_parent_path()) std::filesystem::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (!out) throw std::runtime_error("cannot write " + path.string());
    out << content;
}

std::string with_platform_line_ends(const std::string& text) {
    // By default this is "\r\n" on Windows and "\n" elsewhere, so "a\nb" becomes "a\r\nb" there.
    const std::string eol = spdlog::details::os::default_eol;
    std::string out;
    for (char c : text) {
        if (c == '\n')
            out += eol;
        else
            out += c;
    }
    return out;
}

}  // namespace testsupport
