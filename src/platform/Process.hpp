#pragma once
// Child processes: one way to start them (a program with its argument list, or a line for the
// system's command interpreter, "/bin/sh -c" on POSIX and cmd /c on Windows), one wait with a
// deadline that reads their pipes meanwhile, and one way to end a child with every process it
// started. Waits end with Interrupted at the user's interrupt.
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace platform {

using ProcessId = std::int64_t;

// Starting, listing or ending a process failed; the message is the system's error text.
class ProcessError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Whether the platform matches variable names without regard to case (Windows does).
bool environment_ignores_case();

// Environment variables in their first-seen order. Setting a name already there keeps its
// spelling and its place; a new name goes at the end.
class Environment {
public:
    explicit Environment(bool ignore_case = environment_ignores_case());
    // A copy of the program's own environment.
    static Environment current();

    std::optional<std::string> get(std::string_view name) const;
    void set(std::string_view name, std::string value);
    const std::vector<std::pair<std::string, std::string>>& entries() const { return entries_; }

private:
    std::pair<std::string, std::string>* find(std::string_view name);
    const std::pair<std::string, std::string>* find(std::string_view name) const;

    bool ignore_case_;
    std::vector<std::pair<std::string, std::string>> entries_;
};

// The separator of the folder list in PATH: ";" on Windows, ":" on POSIX.
char path_list_separator();

// The system's own command interpreter, by its full path: on Windows %ComSpec% when that is a
// full path naming an existing file, else cmd.exe of the system folder; /bin/sh on POSIX.
std::string system_interpreter();

enum class ChildStreams {
    Separate,   // standard output and error output on pipes of their own; standard input shared
    Joined,     // error output joined to standard output on one pipe; standard input shared
    Inherited,  // the program's own standard streams: the child shares the console
};

// What to start. Every child, with what it starts, is put in a group of its own that is ended as
// one: a job on Windows, a process group on POSIX. On POSIX a child that shares the console
// stays in the console's foreground group instead, so that it can read the terminal.
struct ChildSpec {
    // The file started, by this path (on POSIX a bare name is looked up in PATH).
    std::string program;
    // The argument list, the name the program is given first. On Windows the list becomes the
    // command line by the Windows quoting rules.
    std::vector<std::string> args;
    // Set instead of the two above: a line handed, exactly as given, to system_interpreter().
    std::optional<std::string> shell_line;
    // None: the program's own environment.
    std::optional<Environment> env;
    ChildStreams streams = ChildStreams::Inherited;

    static ChildSpec shell(std::string line, ChildStreams streams);
};

// One started child. A child still running when this object ends is ended with its tree and
// waited for.
class Child {
public:
    // ProcessError when it cannot be started.
    explicit Child(const ChildSpec& spec);
    ~Child();
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;

    // Waits until the child has ended and its pipes are read to their end, reading both pipes
    // meanwhile. False when `limit` passed first (the child still runs). Throws Interrupted.
    bool wait(std::optional<std::chrono::milliseconds> limit = std::nullopt);
    // Ends every process that the child started, directly or through intermediate processes,
    // also those whose parent has ended already, and the child itself; waits for the child.
    void end_tree();

    ProcessId pid() const;
    // Valid once wait() answered true: the exit status (on POSIX, -N for a child ended by
    // signal N).
    int exit_status() const;
    // The bytes read so far: standard output (with Joined, the error output too) and error output.
    const std::string& output() const;
    const std::string& error_output() const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// Starts a child in a console of its own (a new window on Windows; on POSIX away from the
// program's terminal), with no streams of the program's. It lives on by itself: nothing waits
// for it or ends it. ProcessError when it cannot be started.
void start_on_its_own(const ChildSpec& spec);

// Every descendant of `root`, down to the last generation, each listed before its own children.
std::vector<ProcessId> list_descendants(ProcessId root);
// Ends one process at once. A process that is already gone is no failure.
void terminate_process(ProcessId pid);

// The shell command line that lists the running processes and names `image_name` when a process
// of that name runs, answering status 0 either way ("tasklist" filtered by image on Windows).
std::string process_list_command(const std::string& image_name);

// Sleeps for `duration`; ends early with Interrupted at the user's interrupt.
void sleep_interruptible(std::chrono::milliseconds duration);

// The Windows command-line rules, the inverse of how a program splits its command line: an
// argument that is empty or holds a blank or a tab goes between double quotes, a double quote
// becomes \", and backslashes before a double quote or before the closing quote are doubled.
std::string quote_windows_arg(std::string_view arg);
std::string windows_command_line(const std::vector<std::string>& args);
// "NAME=VALUE" and a NUL per variable, then one more NUL (two when there is none).
std::string environment_block(const Environment& env);

}  // namespace platform
