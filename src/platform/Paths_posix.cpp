/*
 * Applies the POSIX path rules as the running platform's own and finds the program's folder
 * through the /proc/self/exe link.
 */
#include "platform/Paths.hpp"

namespace platform {

std::filesystem::path program_dir() {
    return std::filesystem::canonical("/proc/self/exe").parent_path();
}

std::string join_path(std::string_view first, std::string_view second) {
    return posix_path::join(first, second);
}

ExtSplit split_ext(std::string_view path) {
    return posix_path::split_ext(path);
}

}  // namespace platform
