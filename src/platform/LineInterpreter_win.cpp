#include <windows.h>

#include <string>
#include <thread>

#include "platform/LineInterpreter.hpp"
#include "platform/Signals.hpp"
#include "platform/Signals_win.hpp"
#include "platform/Terminal.hpp"
#include "platform/Win32_win.hpp"

namespace platform {
namespace {

HANDLE stdin_handle() {
    return GetStdHandle(STD_INPUT_HANDLE);
}

bool is_console(HANDLE h) {
    DWORD mode;
    return GetConsoleMode(h, &mode) != 0;
}

// Waits until `h` is signalled or the user interrupts; throws Interrupted for the latter.
void wait_or_interrupt(HANDLE h) {
    HANDLE both[2] = {h, signals_win::interrupt_event()};
    DWORD r = WaitForMultipleObjects(2, both, FALSE, INFINITE);
    if (r == WAIT_OBJECT_0 + 1) {
        throw_if_interrupted();
        clear_interrupt();
    }
}

// The console's own line editing: one ReadConsoleW call gives a line with its CR LF.
std::optional<std::string> read_console_line(HANDLE in) {
    std::wstring line;
    while (line.empty() || line.back() != L'\n') {
        throw_if_interrupted();
        wait_or_interrupt(in);
        wchar_t buf[512];
        DWORD got = 0;
        if (!ReadConsoleW(in, buf, 512, &got, nullptr)) return std::nullopt;
        if (got == 0) {
            // Ctrl+C ends the read with nothing; the handler's thread may not have run yet.
            if (GetLastError() == ERROR_OPERATION_ABORTED)
                WaitForSingleObject(signals_win::interrupt_event(), 200);
            throw_if_interrupted();
            if (line.empty()) return std::nullopt;
            break;
        }
        line.append(buf, got);
        if (line[0] == L'\x1a') return std::nullopt;  // Ctrl+Z: end of input
    }
    while (!line.empty() && (line.back() == L'\n' || line.back() == L'\r')) line.pop_back();
    return win32::utf8_of(line);
}

// Reads standard input one byte at a time on a thread of its own, so that the wait for a byte can
// end on an interrupt: a blocking ReadFile cannot be cancelled on every kind of handle (Wine's
// pipes). Only a wanted byte is read, so nothing past the line is taken from a child that shares
// stdin; a read left waiting by an interrupt gives its byte to the next line.
class ByteReader {
public:
    static ByteReader& instance() {
        static ByteReader* reader = new ByteReader();  // its thread may still wait at exit
        return *reader;
    }

    // The next byte, or nothing at the end of input; throws Interrupted.
    std::optional<char> next() {
        if (!outstanding_) {
            outstanding_ = true;
            SetEvent(want_);
        }
        HANDLE both[2] = {have_, signals_win::interrupt_event()};
        while (WaitForMultipleObjects(2, both, FALSE, INFINITE) != WAIT_OBJECT_0) {
            throw_if_interrupted();
            clear_interrupt();  // the event without a pending interrupt: a stale wake-up
        }
        outstanding_ = false;
        if (!got_) return std::nullopt;
        return byte_;
    }

private:
    ByteReader()
        : want_(CreateEventW(nullptr, FALSE, FALSE, nullptr)),
          have_(CreateEventW(nullptr, FALSE, FALSE, nullptr)) {
        std::thread([this] { serve(); }).detach();
    }

    void serve() {
        while (WaitForSingleObject(want_, INFINITE) == WAIT_OBJECT_0) {
            DWORD n = 0;
            got_ = ReadFile(GetStdHandle(STD_INPUT_HANDLE), &byte_, 1, &n, nullptr) && n == 1;
            SetEvent(have_);
        }
    }

    HANDLE want_, have_;
    bool outstanding_ = false;  // touched by the reading caller only
    char byte_ = 0;             // written by serve() before it sets have_
    bool got_ = false;
};

std::optional<std::string> read_byte_line() {
    std::string line;
    while (true) {
        throw_if_interrupted();
        auto c = ByteReader::instance().next();
        if (!c) break;
        if (*c == '\n') {
            if (!line.empty() && line.back() == '\r') line.pop_back();
            return line;
        }
        line += *c;
    }
    if (line.empty()) return std::nullopt;
    return line;
}

}  // namespace

std::optional<std::string> read_input_line(const std::string& prompt) {
    stdout_terminal().write(prompt);
    HANDLE in = stdin_handle();
    if (in == nullptr || in == INVALID_HANDLE_VALUE) return std::nullopt;
    return is_console(in) ? read_console_line(in) : read_byte_line();
}

}  // namespace platform
