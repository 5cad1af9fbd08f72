#include <archive.h>
#include <windows.h>

#include <string>

#include "platform/Archive.hpp"

namespace platform {

PathStyle native_path_style() {
    return PathStyle::windows;
}

namespace archive_os {
namespace {
std::wstring widen(const std::string& utf8) {
    if (utf8.empty()) return {};
    int n = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
    std::wstring out(static_cast<std::size_t>(n), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), out.data(), n);
    return out;
}
}  // namespace

// Windows keeps member names in wide form; nothing to switch.
Utf8Names::Utf8Names() : previous_(nullptr) {}
Utf8Names::~Utf8Names() = default;

int open_file(::archive* a, const std::string& utf8_path) {
    return archive_read_open_filename_w(a, widen(utf8_path).c_str(), 64 * 1024);
}
}  // namespace archive_os

}  // namespace platform
