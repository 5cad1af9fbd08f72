#pragma once
// 8-bit character sets by name, for readers that must map each byte to a code point themselves.
#include <array>
#include <optional>
#include <string_view>

namespace platform {

// The code point of each of the 256 bytes of the single-byte encoding `name` (-1 for a byte the
// encoding leaves undefined); none when the name is unknown or the encoding is not single-byte.
std::optional<std::array<int, 256>> single_byte_code_points(std::string_view name);

}  // namespace platform
