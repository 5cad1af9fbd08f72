#pragma once
// File-system anchors and path rules of the platform.
#include <filesystem>

namespace platform {

// The folder that holds the running program, absolute, links resolved.
std::filesystem::path program_dir();

}  // namespace platform
