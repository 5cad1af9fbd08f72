#include "platform/Paths.hpp"

namespace platform {

std::filesystem::path program_dir() {
    return std::filesystem::canonical("/proc/self/exe").parent_path();
}

}  // namespace platform
