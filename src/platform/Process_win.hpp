#pragma once
// Windows side only: the pieces of starting a child that Launch shares with Process.
#include <windows.h>

#include <string>

namespace platform::process_win {

// Closes `h` when it is open and leaves it null.
void close_handle(HANDLE& h);
// The system's command interpreter runs the line as one command and ends: ComSpec /c "line".
std::wstring shell_command_line(const std::string& line);
// An inheritable copy of one of the program's standard handles, or null when it has none.
HANDLE inheritable_std_handle(DWORD which);
// Start-up information that hands the child these standard handles.
STARTUPINFOW startup_info(HANDLE in, HANDLE out, HANDLE err);

}  // namespace platform::process_win
