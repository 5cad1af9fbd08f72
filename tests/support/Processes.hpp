#pragma once
// What is left running: the processes whose program lies in a folder, found by listing every
// process of the system, whoever their parent is now.
#include <cstdint>
#include <filesystem>
#include <vector>

namespace testsupport {

// Processes still running (not ended, not waiting to be collected) whose program file, or on
// POSIX the path it was started by, lies in `folder`.
std::vector<std::int64_t> processes_started_from(const std::filesystem::path& folder);

}  // namespace testsupport
