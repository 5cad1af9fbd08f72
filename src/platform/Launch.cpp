#include "platform/Launch.hpp"

#include "platform/Shell.hpp"

namespace platform {

int run_session(const Session& session) {
    const ChildSpec spec = session_child(session);
    if (session.new_window) {
        start_on_its_own(spec);
        return 0;
    }
    Child child(spec);
    child.wait();
    return child.exit_status();
}

namespace win_session {

std::vector<std::string> command_items(const Session& session) {
    const SessionTitle& t = session.title;
    std::vector<std::string> items{"title " + t.before + "%" + t.variable + "%" + t.after};
    for (const auto& line : session.banner) items.push_back("ECHO " + line);
    items.insert(items.end(), session.commands.begin(), session.commands.end());
    return items;
}

std::string command_text(const std::vector<std::string>& items) {
    std::string text;
    for (size_t i = 0; i < items.size(); ++i) text += (i ? " & " : "") + items[i];
    return text;
}

std::vector<std::string> interpreter_args(const std::string& text) {
    return {"cmd", "/K", text};
}

}  // namespace win_session

namespace posix_session {

std::string script(const Session& session) {
    using posix_shell::quote;
    const SessionTitle& t = session.title;
    // cmd's ECHO for the command lines, whose redirections the shell applies as cmd does.
    std::string script = "ECHO() { printf '%s\\n' \"$*\"; }\n";
    script += "[ -t 1 ] && printf '\\033]0;%s\\007' " + quote(t.before) + "\"${" + t.variable +
              "}\"" + quote(t.after) + "\n";
    for (const auto& line : session.banner) script += "printf '%s\\n' " + quote(line) + "\n";
    for (const auto& line : session.commands) script += line + "\n";
    // Without job control the session stays in the console's foreground group.
    script += "exec " + quote(session.interpreter) + " +m -i\n";
    return script;
}

}  // namespace posix_session

}  // namespace platform
