#pragma once
// POSIX side only: the system's listing of processes under /proc. Processes end while it is
// read; a process gone midway simply has no text.
#include <string>
#include <vector>

namespace platform::procfs {

// The ids (as named under /proc) of the processes running now. Throws when /proc cannot be read.
std::vector<std::string> process_ids();

// The text of a file, or what of it could be read: empty when it cannot be opened or a read
// fails, as a read of a process's file does once the process has ended.
std::string read_file(const std::string& path);

}  // namespace platform::procfs
