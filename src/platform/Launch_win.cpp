/*
 * Starts a command line with CreateProcessW on the program's own standard handles and waits for
 * the process or a user interrupt, whichever comes first. The argument list is given its
 * interpreter, quoted into one line and, if asked, wrapped for the system's shell before a Child
 * object takes it over. That object holds the process handles and ends the process tree if its
 * status was not collected. The environment is read from, and passed on as, a block of wide
 * strings.
 */
#ifndef _WIN32_WINNT
#define _WIN32_WINNT 0x0601
#endif
#include <windows.h>

#include "platform/Launch.hpp"
#include "platform/Process.hpp"
#include "platform/Process_win.hpp"
#include "platform/Signals.hpp"
#include "platform/Signals_win.hpp"
#include "platform/Win32_win.hpp"

namespace platform {
using process_win::close_handle;
using process_win::inheritable_std_handle;
using process_win::shell_command_line;
using process_win::startup_info;
using win32::utf8_of;
using win32::wide_of;

namespace {

// How often the wait looks again while the interrupt event is set without a pending interrupt.
constexpr DWORD kStaleEventMs = 50;

[[noreturn]] void fail(DWORD err) {
    throw LaunchError(win32::error_text(err));
}

bool is_word(const std::string& text, const char* word) {
    return _stricmp(text.c_str(), word) == 0;
}

// The list with `interpreter` where it names "cmd": first, or right after "start".
std::vector<std::string> with_interpreter(std::vector<std::string> args,
                                          const std::string& interpreter) {
    // With "start", "cmd" the name to replace is at 1; for "start" alone, 1 equals the size and
    // the bounds test below stops the access.
    size_t at = (!args.empty() && is_word(args[0], "start")) ? 1 : 0;
    if (at < args.size() && is_word(args[at], "cmd")) args[at] = interpreter;
    return args;
}

class Child {
public:
    Child(std::wstring command_line, const Environment& env) {
        std::wstring block = wide_of(environment_block(env));
        HANDLE in = inheritable_std_handle(STD_INPUT_HANDLE);
        HANDLE out = inheritable_std_handle(STD_OUTPUT_HANDLE);
        HANDLE err = inheritable_std_handle(STD_ERROR_HANDLE);
        STARTUPINFOW si = startup_info(in, out, err);
        // CreateProcessW may write to the command line, hence the writable buffer. With no
        // application name given, the program is taken from the line's first word. The flag is
        // required because the block is in wide characters.
        BOOL ok = ::CreateProcessW(nullptr, command_line.data(), nullptr, nullptr, TRUE,
                                   CREATE_UNICODE_ENVIRONMENT, block.data(), nullptr, &si, &pi_);
        // Read at once, because closing the handles below may change the thread's last error.
        DWORD error = ::GetLastError();
        close_handle(in);
        close_handle(out);
        close_handle(err);
        // A throwing constructor runs no destructor, so the three standard handles have to be
        // closed before this.
        if (!ok) fail(error);
    }
    ~Child() {
        if (!reaped_) end_tree();
        close_handle(pi_.hThread);
        close_handle(pi_.hProcess);
    }
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;

    int wait() {
        // The process comes first because the lowest signalled index is reported: if it has ended
        // and the event is set too, its exit status wins.
        HANDLE handles[2] = {pi_.hProcess, signals_win::interrupt_event()};
        while (true) {
            DWORD r = ::WaitForMultipleObjects(2, handles, FALSE, INFINITE);
            if (r == WAIT_OBJECT_0) break;
            if (r == WAIT_FAILED) fail(::GetLastError());
            if (interrupt_pending()) {
                end_tree();
                throw_if_interrupted();
            } else if (::WaitForSingleObject(pi_.hProcess, kStaleEventMs) == WAIT_OBJECT_0) {
                break;  // the event was left set without a pending interrupt: look less often
            }
        }
        reap();
        return status_;
    }

private:
    void reap() {
        DWORD code = 0;
        ::GetExitCodeProcess(pi_.hProcess, &code);
        // Codes with the top bit set turn negative: 0xC0000005 becomes -1073741819.
        status_ = static_cast<int>(code);
        reaped_ = true;
    }

    // Each descendant before its own children, then the child itself.
    void end_tree() {
        // The listing has to precede the child's end, since it starts from the child's process id.
        try {
            for (ProcessId p : list_descendants(pi_.dwProcessId)) terminate_process(p);
        } catch (const ProcessError&) {
        }
        ::TerminateProcess(pi_.hProcess, 1);
        ::WaitForSingleObject(pi_.hProcess, INFINITE);
        // Termination is asynchronous; after the wait above the exit code is final, not the "still
        // active" value.
        reap();
    }

    PROCESS_INFORMATION pi_{};
    bool reaped_ = false;
    int status_ = 0;
};

}  // namespace

bool environment_ignores_case() {
    return true;
}

Environment Environment::current() {
    Environment env(true);
    wchar_t* block = ::GetEnvironmentStringsW();
    if (!block) return env;
    // The strings lie one after another, each ended by a NUL, and an empty one marks the end of
    // the block.
    for (const wchar_t* e = block; *e; e += wcslen(e) + 1) {
        std::string entry = utf8_of(e);
        // Names such as "=C:" (a drive's current folder) begin with the separator itself.
        size_t eq = entry.find('=', 1);
        // Searching from index 1 splits "=C:=C:\dir" into the name "=C:" and the value "C:\dir";
        // an entry with no later separator is skipped.
        if (eq == std::string::npos) continue;
        env.set(std::string_view(entry).substr(0, eq), entry.substr(eq + 1));
    }
    ::FreeEnvironmentStringsW(block);
    return env;
}

std::string default_interpreter() {
    return "cmd";
}

int run_attached(const std::vector<std::string>& args, const Environment& env, bool through_shell,
                 const std::string& interpreter) {
    // "start" is built into cmd and is no program of its own, so a list that begins with it
    // depends on `through_shell`.
    std::string line = windows_command_line(with_interpreter(args, interpreter));
    return Child(through_shell ? shell_command_line(line) : wide_of(line), env).wait();
}

}  // namespace platform
