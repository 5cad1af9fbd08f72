/*
 * Splits the process's wide command line into words and converts each to UTF-8; if the split
 * fails, the words of argv are returned instead.
 */
#include <windows.h>
// After windows.h, which it needs.
#include <shellapi.h>

#include "platform/Arguments.hpp"
#include "platform/Win32_win.hpp"

namespace platform {

std::vector<std::string> program_arguments(int argc, char** argv) {
    int count = 0;
    wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &count);
    if (!wide) return {argv, argv + argc};
    std::vector<std::string> words;
    for (int i = 0; i < count; ++i) words.push_back(win32::utf8_of(wide[i]));
    // The array and its strings are one allocation, freed once after the last conversion.
    LocalFree(wide);
    return words;
}

}  // namespace platform
