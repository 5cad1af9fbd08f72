#pragma once
// The file-system questions of the toolchain manager, on UTF-8 path texts. None of them throws.
#include <optional>
#include <string>

namespace velctrl_files {

bool exists(const std::string& path);
bool is_file(const std::string& path);
bool is_folder(const std::string& path);
// Removes the file at `path`; nothing there is no failure. A folder is never removed. False
// with the reason otherwise.
bool remove_file(const std::string& path, std::string& reason);
// The whole content of the file at `path`; none with the reason when it cannot be read.
std::optional<std::string> read_file(const std::string& path, std::string& reason);

}  // namespace velctrl_files
