#pragma once
// A test's side of a child process that shares the console: what the user types, and a FIFO
// through which a child that runs on its own hands something back.
#include <chrono>
#include <filesystem>
#include <string>

namespace testsupport {

// Puts `typed` on the program's standard input for the lifetime of the object, as if the user
// had typed it, so that a child sharing the console reads it. It must fit a pipe's buffer.
class StdinFeed {
  public:
    explicit StdinFeed(const std::string& typed);
    ~StdinFeed();
    StdinFeed(const StdinFeed&) = delete;
    StdinFeed& operator=(const StdinFeed&) = delete;

  private:
    int saved_ = -1;
};

// Makes a FIFO at `path`.
void make_fifo(const std::filesystem::path& path);
// Reads the FIFO to its end, waiting at most `limit` for a writer and its data; the empty text
// when none came.
std::string read_fifo(const std::filesystem::path& path, std::chrono::milliseconds limit);

}  // namespace testsupport
