#pragma once
// Captures what the program writes to standard output (file descriptor level), without the
// terminal's escape codes.
#include <string>

namespace testsupport {

class StdoutCapture {
public:
    StdoutCapture();
    ~StdoutCapture();
    // Ends the capture (once) and answers the text.
    std::string take();

private:
    bool active_;
};

std::string strip_ansi(const std::string& s);

}  // namespace testsupport
