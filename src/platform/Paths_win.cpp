#include "platform/Paths.hpp"

namespace platform {

std::string join_path(std::string_view first, std::string_view second) {
    return win_path::join(first, second);
}

ExtSplit split_ext(std::string_view path) {
    return win_path::split_ext(path);
}

}  // namespace platform
