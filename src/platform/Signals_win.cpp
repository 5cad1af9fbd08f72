/*
 * Turns Ctrl+C and Ctrl+Break into a flag for code that checks it and an event for code that waits
 * on handles. The console handler and raise_interrupt set both; clearing or throwing resets both.
 * The event is made once, by the first function that needs it, and recording or resetting passes
 * over it while it is null.
 */
#include "platform/Signals_win.hpp"

#include <atomic>
#include <mutex>

#include "platform/Signals.hpp"

namespace platform {
namespace {
std::atomic<bool> g_pending{false};
HANDLE g_event = nullptr;

void make_event() {
    static std::once_flag once;
    std::call_once(once, [] { g_event = CreateEventW(nullptr, TRUE, FALSE, nullptr); });
}

void record_interrupt() {
    g_pending.store(true);
    if (g_event) SetEvent(g_event);
}

// Runs on a thread of its own that the system starts; answering TRUE keeps the process alive.
BOOL WINAPI on_console_control(DWORD type) {
    // FALSE hands other events, such as the closing of the console, to the next handler.
    if (type != CTRL_C_EVENT && type != CTRL_BREAK_EVENT) return FALSE;
    record_interrupt();
    return TRUE;
}

void take_interrupt() {
    // A manual-reset event stays set, so without this later waits would end at once.
    if (g_event) ResetEvent(g_event);
}
}  // namespace

void open_missing_standard_streams() {
    const DWORD streams[] = {STD_INPUT_HANDLE, STD_OUTPUT_HANDLE, STD_ERROR_HANDLE};
    for (DWORD stream : streams) {
        HANDLE h = GetStdHandle(stream);
        if (h != nullptr && h != INVALID_HANDLE_VALUE) continue;
        const DWORD access = stream == STD_INPUT_HANDLE ? GENERIC_READ : GENERIC_WRITE;
        HANDLE null = CreateFileW(L"NUL", access, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                  OPEN_EXISTING, 0, nullptr);
        if (null != INVALID_HANDLE_VALUE) SetStdHandle(stream, null);
    }
}

void install_interrupt_handler() {
    make_event();
    static std::once_flag once;
    // Each registration adds an entry to the process's handler list, so it is made once.
    std::call_once(once, [] { SetConsoleCtrlHandler(on_console_control, TRUE); });
}

bool interrupt_pending() {
    return g_pending.load();
}

void clear_interrupt() {
    g_pending.store(false);
    take_interrupt();
}

void throw_if_interrupted() {
    // The exchange lets just one of several checking threads take a pending interrupt.
    if (g_pending.exchange(false)) {
        take_interrupt();
        throw Interrupted();
    }
}

void raise_interrupt() {
    make_event();
    record_interrupt();
}

namespace signals_win {
HANDLE interrupt_event() {
    make_event();
    return g_event;
}
}  // namespace signals_win

}  // namespace platform
