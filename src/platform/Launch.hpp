#pragma once
// An interactive session of the command interpreter, described by what it is to do: its
// environment, its window title, the lines it shows first, the command lines it runs, and
// whether it opens in a window of its own or in the program's console. Each platform renders
// it: the cmd text on Windows, a shell script on POSIX.
#include <string>
#include <vector>

#include "platform/Process.hpp"

namespace platform {

// A window title that holds the value of one environment variable of the session.
struct SessionTitle {
    std::string before;
    std::string variable;
    std::string after;
};

struct Session {
    Environment env;
    SessionTitle title;
    std::vector<std::string> banner;    // shown line by line
    std::vector<std::string> commands;  // the interpreter's own command lines, run in order
    bool new_window = false;            // false: in the program's console, waited for
    std::string interpreter = system_interpreter();
};

// Opens the session. In the program's console it waits until the session ends and answers its
// exit status; in a window of its own it answers 0 at once while the session lives on.
// ProcessError when nothing could be started; at the user's interrupt the session and what it
// started are ended and Interrupted is thrown.
int run_session(const Session& session);

// The Windows form, as pure functions so that it can be checked anywhere.
namespace win_session {
// "title" and the title with the variable between percent signs, "ECHO" and a blank before each
// banner line, then the command lines.
std::vector<std::string> command_items(const Session& session);
// The items joined with " & ", so that the interpreter runs them one after the other.
std::string command_text(const std::vector<std::string>& items);
// "cmd", "/K" and the text: the interpreter stays at its prompt afterwards.
std::vector<std::string> interpreter_args(const std::string& text);
}  // namespace win_session

// The POSIX form: a script for /bin/sh that sets the title when its output is a terminal,
// prints the banner, runs the command lines and stays at an interactive prompt.
namespace posix_session {
std::string script(const Session& session);
}  // namespace posix_session

// The running platform's form of the session as a child to start.
ChildSpec session_child(const Session& session);

}  // namespace platform
