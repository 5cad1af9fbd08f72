#include <windows.h>

#include <string>

#include "platform/Terminal.hpp"
#include "platform/Win32_win.hpp"

namespace platform::terminal_os {
namespace {

HANDLE stdout_handle() {
    return GetStdHandle(STD_OUTPUT_HANDLE);
}

bool is_console(HANDLE h) {
    DWORD mode;
    return h != nullptr && h != INVALID_HANDLE_VALUE && GetConsoleMode(h, &mode) != 0;
}

bool write_console(HANDLE h, std::string_view utf8) {
    std::wstring wide = win32::wide_of(utf8);
    const wchar_t* p = wide.data();
    size_t left = wide.size();
    while (left > 0) {
        // Old consoles refuse very long writes; a piece never ends inside a surrogate pair.
        DWORD piece = static_cast<DWORD>(std::min<size_t>(left, 8192));
        if (piece < left && IS_HIGH_SURROGATE(p[piece - 1])) --piece;
        DWORD written = 0;
        if (!WriteConsoleW(h, p, piece, &written, nullptr) || written == 0) return false;
        p += written;
        left -= written;
    }
    return true;
}

// A pipe or a file gets text as a Windows text stream does: UTF-8 with CR LF line ends.
void write_bytes(HANDLE h, std::string_view utf8) {
    std::string text;
    text.reserve(utf8.size() + utf8.size() / 16);
    for (char c : utf8) {
        if (c == '\n') text += '\r';
        text += c;
    }
    const char* p = text.data();
    size_t left = text.size();
    while (left > 0) {
        DWORD written = 0;
        DWORD piece = static_cast<DWORD>(std::min<size_t>(left, 1 << 20));
        if (!WriteFile(h, p, piece, &written, nullptr) || written == 0) return;  // output closed
        p += written;
        left -= written;
    }
}

}  // namespace

void prepare_console() {
    HANDLE h = stdout_handle();
    DWORD mode;
    if (!is_console(h) || !GetConsoleMode(h, &mode)) return;
    SetConsoleOutputCP(CP_UTF8);
    SetConsoleMode(h, mode | ENABLE_PROCESSED_OUTPUT | ENABLE_VIRTUAL_TERMINAL_PROCESSING);
}

bool stdout_is_terminal() {
    return is_console(stdout_handle());
}

int stdout_columns() {
    CONSOLE_SCREEN_BUFFER_INFO info;
    if (!GetConsoleScreenBufferInfo(stdout_handle(), &info)) return 0;
    return info.srWindow.Right - info.srWindow.Left + 1;
}

void write_stdout(std::string_view utf8) {
    HANDLE h = stdout_handle();
    if (h == nullptr || h == INVALID_HANDLE_VALUE || utf8.empty()) return;
    // WriteConsoleW fails where the handle only looks like a console (Wine's pipes): bytes then.
    if (is_console(h) && write_console(h, utf8)) return;
    write_bytes(h, utf8);
}

}  // namespace platform::terminal_os
