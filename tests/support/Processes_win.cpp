/*
 * Walks a snapshot of the system's processes and keeps those whose full image path begins with the
 * folder. Both paths are lower-cased and the folder's slashes turned into backslashes, so that a
 * plain prefix comparison works. A process that cannot be opened gives an empty path and never
 * matches.
 */
#include <windows.h>
// After windows.h:
#include <tlhelp32.h>

#include <string>

#include "support/Processes.hpp"

namespace testsupport {
namespace {

std::wstring lower(std::wstring text) {
    for (auto& c : text) c = static_cast<wchar_t>(towlower(c));
    return text;
}

std::wstring image_of(DWORD pid) {
    HANDLE h = ::OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION | SYNCHRONIZE, FALSE, pid);
    if (!h) return L"";
    std::wstring image;
    // A process handle is signalled once the process ends, so a time-out of the zero wait means it
    // still runs.
    if (::WaitForSingleObject(h, 0) == WAIT_TIMEOUT) {
        wchar_t buf[MAX_PATH * 4];
        DWORD n = MAX_PATH * 4;
        if (::QueryFullProcessImageNameW(h, 0, buf, &n)) image.assign(buf, n);
    }
    ::CloseHandle(h);
    return image;
}

}  // namespace

std::vector<std::int64_t> processes_started_from(const std::filesystem::path& folder) {
    std::wstring root = lower(std::filesystem::absolute(folder).wstring());
    for (auto& c : root)
        if (c == L'/') c = L'\\';
    // The closing backslash keeps c:\ab\x.exe from matching the folder c:\a.
    if (root.empty() || root.back() != L'\\') root += L'\\';
    std::vector<std::int64_t> found;
    HANDLE snap = ::CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    if (snap == INVALID_HANDLE_VALUE) return found;
    PROCESSENTRY32W entry{};
    entry.dwSize = sizeof entry;
    for (BOOL ok = ::Process32FirstW(snap, &entry); ok; ok = ::Process32NextW(snap, &entry)) {
        std::wstring image = lower(image_of(entry.th32ProcessID));
        if (image.size() > root.size() && image.compare(0, root.size(), root) == 0)
            found.push_back(entry.th32ProcessID);
    }
    ::CloseHandle(snap);
    return found;
}

}  // namespace testsupport
