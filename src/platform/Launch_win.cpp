#include "platform/Launch.hpp"

namespace platform {

// The interpreter is started by its full path; its command line is "cmd /K" and the text.
ChildSpec session_child(const Session& session) {
    ChildSpec spec;
    spec.program = session.interpreter;
    spec.args = win_session::interpreter_args(
        win_session::command_text(win_session::command_items(session)));
    spec.env = session.env;
    return spec;
}

}  // namespace platform
