#pragma once
// Starting the command interpreter for an interactive session: a copy of the program's
// environment to hand to it, the Windows command-line rules, and a run that shares the
// program's console until the session ends.
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace platform {

// Nothing could be started; the message is the system's error text.
class LaunchError : public std::runtime_error {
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

// The Windows command-line rules, the inverse of how a program splits its command line: an
// argument that is empty or holds a blank or a tab goes between double quotes, a double quote
// becomes \", and backslashes before a double quote or before the closing quote are doubled.
std::string quote_windows_arg(std::string_view arg);
std::string windows_command_line(const std::vector<std::string>& args);
// "NAME=VALUE" and a NUL per variable, then one more NUL (two when there is none).
std::string environment_block(const Environment& env);

// The program that plays "cmd" in a launch list: cmd itself on Windows, the POSIX shell here.
std::string default_interpreter();

// Runs a launch list with the environment `env` in the program's console and waits until it
// ends, answering its exit status. The list is the Windows interpreter's: "cmd", "/K" (stay at
// the prompt afterwards) or "/C", and one command text of items joined by " & "; "start" in
// front opens the session in a console window of its own, so that the wait ends at once.
// `through_shell` hands the list, as one command line, to the system's command interpreter;
// otherwise it is started directly. `interpreter` is started wherever the list names "cmd".
// LaunchError when nothing could be started; at the user's interrupt the started process and
// its descendants are ended and Interrupted is thrown.
int run_attached(const std::vector<std::string>& args, const Environment& env, bool through_shell,
                 const std::string& interpreter = default_interpreter());

}  // namespace platform
