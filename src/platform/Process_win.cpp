#ifndef _WIN32_WINNT
#define _WIN32_WINNT 0x0601
#endif
#include <windows.h>
// After windows.h:
#include <tlhelp32.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <set>
#include <string>

#include "platform/Process.hpp"
#include "platform/ProcessTree.hpp"
#include "platform/Signals.hpp"
#include "platform/Signals_win.hpp"
#include "platform/Win32_win.hpp"

namespace platform {

namespace {

using Clock = std::chrono::steady_clock;

[[noreturn]] void fail(DWORD err) {
    throw ProcessError(win32::error_text(err));
}

void close_handle(HANDLE& h) {
    if (h && h != INVALID_HANDLE_VALUE) ::CloseHandle(h);
    h = nullptr;
}

// An inheritable copy of one of the program's standard handles, or null when it has none.
HANDLE inheritable_std_handle(DWORD which) {
    HANDLE h = ::GetStdHandle(which);
    if (!h || h == INVALID_HANDLE_VALUE) return nullptr;
    HANDLE copy = nullptr;
    if (!::DuplicateHandle(::GetCurrentProcess(), h, ::GetCurrentProcess(), &copy, 0, TRUE,
                           DUPLICATE_SAME_ACCESS))
        return nullptr;
    return copy;
}

// "X:\..." or "\\server\...": a path that no search order or current folder completes.
bool is_full_path(const std::wstring& path) {
    auto sep = [](wchar_t c) { return c == L'\\' || c == L'/'; };
    if (path.size() >= 3 && iswalpha(path[0]) && path[1] == L':' && sep(path[2])) return true;
    return path.size() >= 3 && sep(path[0]) && sep(path[1]);
}

bool is_file(const std::wstring& path) {
    DWORD attributes = ::GetFileAttributesW(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

// What CreateProcessW is given for a spec: the file by its full path and the command line.
struct Launch {
    std::wstring application;
    std::wstring command_line;
    std::wstring environment;  // empty: the program's own
};

Launch launch_of(const ChildSpec& spec) {
    Launch l;
    if (spec.shell_line) {
        const std::string shell = system_interpreter();
        l.application = win32::wide_of(shell);
        // The line goes between quotes, which cmd strips again.
        l.command_line =
            win32::wide_of(quote_windows_arg(shell) + " /c \"" + *spec.shell_line + "\"");
    } else {
        if (spec.args.empty()) throw ProcessError("nothing to run");
        l.application = win32::wide_of(spec.program);
        l.command_line = win32::wide_of(windows_command_line(spec.args));
    }
    if (spec.env) l.environment = win32::wide_of(environment_block(*spec.env));
    return l;
}

// A lost wake-up of the interrupt event costs at most this long.
constexpr DWORD kRecheckMs = 250;

// Milliseconds left until `deadline`, or INFINITE without a limit.
DWORD wait_ms(bool limited, Clock::time_point deadline) {
    if (!limited) return INFINITE;
    auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return static_cast<DWORD>(std::clamp<long long>(left, 0, INFINITE - 1));
}

// Waits for `h` or the user's interrupt; false when the deadline passed first. Throws Interrupted.
bool wait_or_interrupt(HANDLE h, bool limited, Clock::time_point deadline) {
    while (true) {
        throw_if_interrupted();
        HANDLE both[2] = {h, signals_win::interrupt_event()};
        DWORD r = ::WaitForMultipleObjects(2, both, FALSE,
                                           std::min(wait_ms(limited, deadline), kRecheckMs));
        if (r == WAIT_OBJECT_0) return true;
        if (r == WAIT_FAILED) fail(::GetLastError());
        if (r == WAIT_TIMEOUT) {
            if (limited && Clock::now() >= deadline) return false;
        } else if (!interrupt_pending()) {
            ::Sleep(1);  // an event that its taker is about to reset
        }
    }
}

// Read end kept here, write end inheritable for the child.
void make_pipe(HANDLE& read, HANDLE& write) {
    SECURITY_ATTRIBUTES sa{sizeof sa, nullptr, TRUE};
    if (!::CreatePipe(&read, &write, &sa, 0)) fail(::GetLastError());
    ::SetHandleInformation(read, HANDLE_FLAG_INHERIT, 0);
}

// Reads one pipe to its end on a thread of its own, so that both pipes drain at the same time.
struct PipeReader {
    HANDLE pipe = nullptr;
    HANDLE thread = nullptr;
    std::string data;

    static DWORD WINAPI run(void* self) {
        auto* r = static_cast<PipeReader*>(self);
        char buf[65536];
        DWORD n = 0;
        while (::ReadFile(r->pipe, buf, sizeof buf, &n, nullptr) && n > 0) r->data.append(buf, n);
        return 0;
    }
    void start() {
        thread = ::CreateThread(nullptr, 0, run, this, 0, nullptr);
        if (!thread) fail(::GetLastError());
    }
    void finish() {
        if (thread) {
            if (::WaitForSingleObject(thread, 0) == WAIT_TIMEOUT) ::CancelSynchronousIo(thread);
            ::WaitForSingleObject(thread, INFINITE);
        }
        close_handle(thread);
        close_handle(pipe);
    }
};

// Creation time of a process, or none when it cannot be asked.
std::optional<std::uint64_t> created_at(ProcessId pid) {
    HANDLE h = ::OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, static_cast<DWORD>(pid));
    if (!h) return std::nullopt;
    FILETIME created, exited, kernel, user;
    BOOL ok = ::GetProcessTimes(h, &created, &exited, &kernel, &user);
    ::CloseHandle(h);
    if (!ok) return std::nullopt;
    return static_cast<std::uint64_t>(created.dwHighDateTime) << 32 | created.dwLowDateTime;
}

// How long the ending of a tree waits for its terminated descendants to be gone.
constexpr DWORD kDescendantsEndLimitMs = 5000;

// The descendants of a shell being ended, held open so that a reused id is never hit and their
// end can be awaited (termination is asynchronous). The listing is repeated until it finds no one
// new, so that a process started while the tree is being ended is not missed.
class EndingProcesses {
public:
    explicit EndingProcesses(ProcessId root) : root_(root) {}
    ~EndingProcesses() {
        for (HANDLE h : handles_) ::CloseHandle(h);
    }
    EndingProcesses(const EndingProcesses&) = delete;
    EndingProcesses& operator=(const EndingProcesses&) = delete;

    // Terminates every process of `job` at once, also those whose parent has ended, and holds
    // them so that their end can be awaited.
    void end_job(HANDLE job) {
        if (!job) return;
        constexpr DWORD kMostIds = 4096;
        std::vector<char> buffer(sizeof(JOBOBJECT_BASIC_PROCESS_ID_LIST) +
                                 kMostIds * sizeof(ULONG_PTR));
        auto* list = reinterpret_cast<JOBOBJECT_BASIC_PROCESS_ID_LIST*>(buffer.data());
        if (::QueryInformationJobObject(job, JobObjectBasicProcessIdList, list,
                                        static_cast<DWORD>(buffer.size()), nullptr) ||
            ::GetLastError() == ERROR_MORE_DATA) {
            for (DWORD i = 0; i < list->NumberOfProcessIdsInList; ++i) {
                HANDLE h =
                    ::OpenProcess(SYNCHRONIZE, FALSE, static_cast<DWORD>(list->ProcessIdList[i]));
                if (h) handles_.push_back(h);
            }
        }
        if (!::TerminateJobObject(job, 1)) fail(::GetLastError());
    }

    // Terminates every descendant found, parents before their children.
    void sweep() {
        process_tree::take_tree(root_, std::nullopt, ended_,
                                [this](ProcessId pid) { return end(pid); });
    }

    // Waits, at most `limit_ms` in all, until every one of them has ended.
    void await(DWORD limit_ms) const {
        const auto deadline = Clock::now() + std::chrono::milliseconds(limit_ms);
        for (HANDLE h : handles_) {
            auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
            ::WaitForSingleObject(h, static_cast<DWORD>(std::max<long long>(left.count(), 0)));
        }
    }

private:
    // Terminates one newly found process; false when it was gone already.
    bool end(ProcessId pid) {
        HANDLE h = ::OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, static_cast<DWORD>(pid));
        if (!h) {
            const DWORD error = ::GetLastError();
            if (error == ERROR_INVALID_PARAMETER) return false;  // gone already
            fail(error);
        }
        handles_.push_back(h);
        if (!::TerminateProcess(h, 1) && ::WaitForSingleObject(h, 0) != WAIT_OBJECT_0)
            fail(::GetLastError());
        return true;
    }

    ProcessId root_;
    std::vector<ProcessId> ended_;
    std::vector<HANDLE> handles_;
};

}  // namespace

struct Child::Impl {
    PROCESS_INFORMATION pi{};
    // The job of the child and of what it starts, ended as one; null where the system refuses
    // one, and then the walk of the tree alone ends it.
    HANDLE job = nullptr;
    PipeReader out, err;
    bool reaped = false;
    int status = 0;

    ~Impl() {
        out.finish();
        err.finish();
        close_handle(pi.hThread);
        close_handle(pi.hProcess);
        close_handle(job);
    }

    // Puts the child, started suspended, into a job of its own and lets it run.
    void run_in_a_job() {
        job = ::CreateJobObjectW(nullptr, nullptr);
        if (job && !::AssignProcessToJobObject(job, pi.hProcess)) close_handle(job);
        if (::ResumeThread(pi.hThread) == static_cast<DWORD>(-1)) {
            const DWORD error = ::GetLastError();
            ::TerminateProcess(pi.hProcess, 1);
            fail(error);
        }
    }

    void start(const ChildSpec& spec) {
        Launch l = launch_of(spec);
        HANDLE in = inheritable_std_handle(STD_INPUT_HANDLE);
        HANDLE child_out = nullptr, child_err = nullptr;
        if (spec.streams == ChildStreams::Inherited) {
            child_out = inheritable_std_handle(STD_OUTPUT_HANDLE);
            child_err = inheritable_std_handle(STD_ERROR_HANDLE);
        } else {
            make_pipe(out.pipe, child_out);
            if (spec.streams == ChildStreams::Joined) {
                ::DuplicateHandle(::GetCurrentProcess(), child_out, ::GetCurrentProcess(),
                                  &child_err, 0, TRUE, DUPLICATE_SAME_ACCESS);
            } else {
                make_pipe(err.pipe, child_err);
            }
        }
        STARTUPINFOW si{};
        si.cb = sizeof si;
        si.dwFlags = STARTF_USESTDHANDLES;
        si.hStdInput = in;
        si.hStdOutput = child_out;
        si.hStdError = child_err;
        BOOL ok = ::CreateProcessW(
            l.application.c_str(), l.command_line.data(), nullptr, nullptr, TRUE,
            CREATE_SUSPENDED | (l.environment.empty() ? 0 : CREATE_UNICODE_ENVIRONMENT),
            l.environment.empty() ? nullptr : l.environment.data(), nullptr, &si, &pi);
        DWORD error = ::GetLastError();
        close_handle(in);
        close_handle(child_out);
        close_handle(child_err);
        if (!ok) fail(error);
        run_in_a_job();
        if (out.pipe) out.start();
        if (err.pipe) err.start();
    }

    void reap() {
        DWORD code = 0;
        ::GetExitCodeProcess(pi.hProcess, &code);
        status = static_cast<int>(code);
        reaped = true;
    }

    // Waits for the child and for both readers, so that the pipes are read to their end.
    bool wait(std::optional<std::chrono::milliseconds> limit) {
        if (reaped) return true;
        const Clock::time_point deadline = limit ? Clock::now() + *limit : Clock::time_point::max();
        for (HANDLE h : {pi.hProcess, out.thread, err.thread})
            if (h && !wait_or_interrupt(h, limit.has_value(), deadline)) return false;
        reap();
        return true;
    }

    void end_tree() {
        if (reaped) return;
        EndingProcesses descendants(pi.dwProcessId);
        descendants.end_job(job);
        descendants.sweep();  // what has left the job
        if (!::TerminateProcess(pi.hProcess, 1) &&
            ::WaitForSingleObject(pi.hProcess, 0) != WAIT_OBJECT_0)
            fail(::GetLastError());
        ::WaitForSingleObject(pi.hProcess, INFINITE);
        reap();
        descendants.sweep();  // what the child started in its last moment
        descendants.await(kDescendantsEndLimitMs);
    }
};

Child::Child(const ChildSpec& spec) : impl_(std::make_unique<Impl>()) {
    impl_->start(spec);
}

Child::~Child() {
    if (impl_->reaped || !impl_->pi.hProcess) return;
    try {
        impl_->end_tree();
    } catch (...) {
        ::TerminateProcess(impl_->pi.hProcess, 1);
        ::WaitForSingleObject(impl_->pi.hProcess, INFINITE);
    }
}

bool Child::wait(std::optional<std::chrono::milliseconds> limit) {
    return impl_->wait(limit);
}
void Child::end_tree() {
    impl_->end_tree();
}
ProcessId Child::pid() const {
    return impl_->pi.dwProcessId;
}
int Child::exit_status() const {
    return impl_->status;
}
const std::string& Child::output() const {
    return impl_->out.data;
}
const std::string& Child::error_output() const {
    return impl_->err.data;
}

void start_on_its_own(const ChildSpec& spec) {
    Launch l = launch_of(spec);
    STARTUPINFOW si{};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi{};
    DWORD flags = CREATE_NEW_CONSOLE | (l.environment.empty() ? 0 : CREATE_UNICODE_ENVIRONMENT);
    BOOL ok = ::CreateProcessW(l.application.c_str(), l.command_line.data(), nullptr, nullptr,
                               FALSE, flags, l.environment.empty() ? nullptr : l.environment.data(),
                               nullptr, &si, &pi);
    if (!ok) fail(::GetLastError());
    close_handle(pi.hThread);
    close_handle(pi.hProcess);
}

bool environment_ignores_case() {
    return true;
}

Environment Environment::current() {
    Environment env(true);
    wchar_t* block = ::GetEnvironmentStringsW();
    if (!block) return env;
    for (const wchar_t* e = block; *e; e += wcslen(e) + 1) {
        std::string entry = win32::utf8_of(e);
        // Names such as "=C:" (a drive's current folder) begin with the separator itself.
        size_t eq = entry.find('=', 1);
        if (eq == std::string::npos) continue;
        env.set(std::string_view(entry).substr(0, eq), entry.substr(eq + 1));
    }
    ::FreeEnvironmentStringsW(block);
    return env;
}

char path_list_separator() {
    return ';';
}

std::string system_interpreter() {
    std::wstring comspec(32768, L'\0');
    DWORD n =
        ::GetEnvironmentVariableW(L"ComSpec", comspec.data(), static_cast<DWORD>(comspec.size()));
    comspec.resize(n < comspec.size() ? n : 0);
    if (is_full_path(comspec) && is_file(comspec)) return win32::utf8_of(comspec);
    wchar_t folder[MAX_PATH];
    UINT m = ::GetSystemDirectoryW(folder, MAX_PATH);
    if (m == 0 || m >= MAX_PATH) fail(::GetLastError());
    return win32::utf8_of(std::wstring(folder, m) + L"\\cmd.exe");
}

namespace process_tree {

std::vector<Entry> running(const std::vector<ProcessId>& held) {
    HANDLE snap = ::CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    if (snap == INVALID_HANDLE_VALUE) fail(::GetLastError());
    std::vector<Entry> all;
    std::set<ProcessId> listed;
    PROCESSENTRY32W entry{};
    entry.dwSize = sizeof entry;
    for (BOOL ok = ::Process32FirstW(snap, &entry); ok; ok = ::Process32NextW(snap, &entry)) {
        if (entry.th32ProcessID == 0) continue;
        all.push_back({entry.th32ProcessID, entry.th32ParentProcessID, std::nullopt,
                       created_at(entry.th32ProcessID)});
        listed.insert(entry.th32ProcessID);
    }
    ::CloseHandle(snap);
    // An ended process is no child of anyone here; its creation time still tells its children.
    for (ProcessId pid : held)
        if (!listed.count(pid)) all.push_back({pid, pid, std::nullopt, created_at(pid)});
    return all;
}

}  // namespace process_tree

void terminate_process(ProcessId pid) {
    HANDLE h = ::OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, static_cast<DWORD>(pid));
    if (!h) {
        DWORD error = ::GetLastError();
        if (error == ERROR_INVALID_PARAMETER) return;  // no such process any more
        fail(error);
    }
    BOOL ok = ::TerminateProcess(h, 1);
    DWORD error = ::GetLastError();
    bool gone = ::WaitForSingleObject(h, 0) == WAIT_OBJECT_0;
    ::CloseHandle(h);
    if (!ok && !gone) fail(error);
}

std::string process_list_command(const std::string& image_name) {
    return "tasklist /FI \"IMAGENAME eq " + image_name + "\"";
}

void sleep_interruptible(std::chrono::milliseconds duration) {
    const auto deadline = Clock::now() + duration;
    // The program's own process never ends while it waits for itself.
    wait_or_interrupt(::GetCurrentProcess(), true, deadline);
}

}  // namespace platform
