#pragma once
// Windows tests: one of the process's standard handles replaced by a pipe while the object lives.
#include <windows.h>

#include <string>
#include <string_view>

namespace testsupport {

class StdPipe {
public:
    // `which`: STD_INPUT_HANDLE (the test writes, the code reads) or STD_OUTPUT_HANDLE (the
    // code writes, the test reads).
    explicit StdPipe(DWORD which);
    ~StdPipe();
    StdPipe(const StdPipe&) = delete;
    StdPipe& operator=(const StdPipe&) = delete;

    void write(std::string_view bytes);
    void close_write_end();
    // What the pipe holds now, without waiting.
    std::string take();
    DWORD available() const;

private:
    DWORD which_;
    HANDLE previous_;
    HANDLE read_ = nullptr, write_ = nullptr;
};

}  // namespace testsupport
