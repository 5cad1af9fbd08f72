#pragma once
// Text inside the program is UTF-8. Files that the system reads or writes "in the system's text
// encoding" (the ANSI code page on Windows) pass through these; on POSIX they are the identity.
#include <string>
#include <string_view>

namespace platform {

std::string utf8_to_system(std::string_view utf8);
std::string system_to_utf8(std::string_view text);
// The platform's path separator as a character ('\\' on Windows).
char path_separator();

}  // namespace platform
