#pragma once
// Windows side only: a manual-reset event that is set when an interrupt arrives, so that waits
// (WaitForMultipleObjects) wake up whichever thread the console control handler runs on.
#include <windows.h>

namespace platform::signals_win {
HANDLE interrupt_event();
}  // namespace platform::signals_win
