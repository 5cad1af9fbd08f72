/*
 * Points one standard handle of the process at an anonymous pipe, keeps the other end for the
 * test, and puts the earlier handle back on destruction.
 */
#include "support/StdPipe_win.hpp"

#include <stdexcept>

namespace testsupport {

StdPipe::StdPipe(DWORD which) : which_(which), previous_(GetStdHandle(which)) {
    if (!CreatePipe(&read_, &write_, nullptr, 1 << 16))
        throw std::runtime_error("CreatePipe failed");
    SetStdHandle(which_, which_ == STD_INPUT_HANDLE ? read_ : write_);
}

StdPipe::~StdPipe() {
    SetStdHandle(which_, previous_);
    close_write_end();
    CloseHandle(read_);
}

void StdPipe::write(std::string_view bytes) {
    DWORD n = 0;
    if (!WriteFile(write_, bytes.data(), static_cast<DWORD>(bytes.size()), &n, nullptr) ||
        n != bytes.size())
        throw std::runtime_error("WriteFile failed");
}

void StdPipe::close_write_end() {
    if (write_) CloseHandle(write_);
    // Nulled so that the destructor's own call does not close the handle a second time.
    write_ = nullptr;
}

DWORD StdPipe::available() const {
    DWORD n = 0;
    PeekNamedPipe(read_, nullptr, 0, nullptr, &n, nullptr);
    return n;
}

std::string StdPipe::take() {
    std::string out(available(), '\0');
    DWORD n = 0;
    // ReadFile on an empty pipe would block while a write end is open, so nothing is read unless
    // bytes were seen.
    if (!out.empty()) ReadFile(read_, out.data(), static_cast<DWORD>(out.size()), &n, nullptr);
    out.resize(n);
    return out;
}

}  // namespace testsupport
