#pragma once
// Windows side only: text between the program's UTF-8 and the system's UTF-16, and the system's
// text for an error code.
#include <windows.h>

#include <string>
#include <string_view>

namespace platform::win32 {

// The text of `code_page` (UTF-8 unless told) in UTF-16. Embedded NULs pass through, so that an
// environment block converts whole.
std::wstring wide_of(std::string_view text, UINT code_page = CP_UTF8);
// UTF-16 in UTF-8; the C-string form takes the null that the system and libarchive give for none.
std::string utf8_of(std::wstring_view wide);
std::string utf8_of(const wchar_t* c_string);

// "[WinError N] " and the system's message for `error`, without its line break.
std::string error_text(DWORD error);

}  // namespace platform::win32
