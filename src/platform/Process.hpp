#pragma once
// Command lines run through the system shell ("/bin/sh -c" on POSIX, "cmd /c" on Windows), with
// their output captured or in the program's own console, an optional time limit, and the ending
// of a whole process tree. Waits end with Interrupted at the user's interrupt.
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace platform {

using ProcessId = std::int64_t;

// Starting, listing or ending a process failed; the message is the system's error text.
class ProcessError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

enum class ChildStreams {
    Separate,   // standard output and error output on pipes of their own; standard input shared
    Joined,     // error output joined to standard output on one pipe; standard input shared
    Inherited,  // the program's own standard streams: nothing is captured
};

// One command line started through the system shell, handed over exactly as given. A command still
// running when this object ends is ended with its whole tree and waited for.
class ShellCommand {
public:
    ShellCommand(const std::string& command_line, ChildStreams streams);
    ~ShellCommand();
    ShellCommand(const ShellCommand&) = delete;
    ShellCommand& operator=(const ShellCommand&) = delete;

    // Waits until the shell has ended and its pipes are read to their end, reading both pipes
    // meanwhile. False when `limit` passed first (the command still runs). Throws Interrupted.
    bool wait(std::optional<std::chrono::milliseconds> limit = std::nullopt);
    // Ends every descendant of the shell (each before its own children), then the shell, and
    // waits for the shell to end.
    void terminate_tree();

    ProcessId pid() const;
    // Valid once wait() answered true: the exit status (on POSIX, -N for a shell ended by signal
    // N).
    int exit_status() const;
    // The bytes read so far: standard output (with Joined, the error output too) and error output.
    const std::string& output() const;
    const std::string& error_output() const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// Every descendant of `root`, down to the last generation, each listed before its own children.
std::vector<ProcessId> list_descendants(ProcessId root);
// Ends one process at once. A process that is already gone is no failure.
void terminate_process(ProcessId pid);

// The shell command line that lists the running processes and names `image_name` when a process
// of that image runs, answering status 0 either way ("tasklist" filtered by image on Windows).
std::string process_list_command(const std::string& image_name);

// Sleeps for `duration`; ends early with Interrupted at the user's interrupt.
void sleep_interruptible(std::chrono::milliseconds duration);

}  // namespace platform
