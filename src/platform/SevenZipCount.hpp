#pragma once
// The number of members of a 7z archive, read from its header database alone: libarchive's own
// listing decodes the packed data (for symbolic links) and holds a dictionary of tens of MiB.
#include <cstddef>
#include <optional>
#include <string>

namespace platform {

// None when the file is no 7z archive or its header is of a form not read here (encrypted).
std::optional<std::size_t> seven_zip_member_count(const std::string& utf8_path);

}  // namespace platform
