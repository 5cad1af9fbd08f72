/*
 * Copies text unchanged in both directions and names '/' as the path separator.
 */
#include "platform/Encoding.hpp"

namespace platform {

std::string utf8_to_system(std::string_view utf8) {
    return std::string(utf8);
}
std::string system_to_utf8(std::string_view text) {
    return std::string(text);
}
char path_separator() {
    return '/';
}

}  // namespace platform
