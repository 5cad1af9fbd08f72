/*
 * Applies the Windows path rules as the running platform's own and asks the system for the
 * executable's name to find its folder.
 */
#include <windows.h>

#include <string>

#include "platform/Paths.hpp"

namespace platform {

std::filesystem::path program_dir() {
    std::wstring name(MAX_PATH, L'\0');
    while (true) {
        DWORD n = GetModuleFileNameW(nullptr, name.data(), static_cast<DWORD>(name.size()));
        if (n == 0) return std::filesystem::current_path();
        // A name that does not fit returns the buffer's full size, so only a smaller count proves
        // that the name is complete.
        if (n < name.size()) {
            name.resize(n);
            break;
        }
        name.resize(name.size() * 2);  // truncated: a long path
    }
    return std::filesystem::canonical(std::filesystem::path(name)).parent_path();
}

std::string join_path(std::string_view first, std::string_view second) {
    return win_path::join(first, second);
}

ExtSplit split_ext(std::string_view path) {
    return win_path::split_ext(path);
}

}  // namespace platform
