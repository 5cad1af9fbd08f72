// The POSIX stand-in for the Windows command interpreter: "cmd /K text" becomes a POSIX shell
// that runs the items of the text one after the other and then stays at its prompt; "start"
// puts that shell in the background, away from the console, as a window of its own would be.
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "platform/Launch.hpp"
#include "platform/Process.hpp"
#include "platform/Signals.hpp"
#include "platform/Signals_posix.hpp"

extern char** environ;

namespace platform {
namespace {

// The blanks are part of the joiner, so "a&b" stays one item and reaches the shell as written.
constexpr std::string_view kJoiner = " & ";

// Takes the error number as an argument because posix_spawnp returns it instead of setting errno.
[[noreturn]] void fail(int err, const std::string& what) {
    throw LaunchError("[Errno " + std::to_string(err) + "] " + std::strerror(err) + ": '" + what +
                      "'");
}

bool iequals(std::string_view a, std::string_view b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
        return std::tolower(static_cast<unsigned char>(x)) ==
               std::tolower(static_cast<unsigned char>(y));
    });
}

// Nothing is special between single quotes except the quote itself, which has to close the string,
// appear escaped and reopen it: it's becomes 'it'\''s'.
std::string sh_quote(std::string_view text) {
    std::string out = "'";
    for (char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

std::string sh_command_line(const std::vector<std::string>& argv) {
    std::string line;
    for (const auto& arg : argv) line += (line.empty() ? "" : " ") + sh_quote(arg);
    return line;
}

// cmd's own expansion: %NAME% of a defined variable is its value; anything else stays.
std::string expand_variables(std::string_view text, const Environment& env) {
    std::string out;
    size_t at = 0;
    // A percent sign that closes an undefined name may still open the next one, so the scan moves
    // past the opening sign alone. With A undefined and B set to x, "%A%B%" gives "%Ax": the sign
    // after A is read again as the start of %B%.
    while (at < text.size()) {
        size_t open = text.find('%', at);
        size_t close = open == std::string_view::npos ? open : text.find('%', open + 1);
        // No pair is left; the text from `at` onwards is copied unchanged after the loop.
        if (close == std::string_view::npos) break;
        out.append(text.substr(at, open - at));
        auto value = env.get(text.substr(open + 1, close - open - 1));
        // The second test keeps "%%" as two percent signs even if the environment answers for an
        // empty name.
        if (value && close > open + 1) {
            out += *value;
            at = close + 1;
        } else {
            out += '%';
            at = open + 1;
        }
    }
    out.append(text.substr(std::min(at, text.size())));
    return out;
}

// One item of a command text as a shell line: cmd's "title" and "ECHO" have stand-ins, anything
// else is taken as a command of the shell.
std::string shell_line_of(std::string_view item) {
    size_t blank = item.find(' ');
    std::string_view word = item.substr(0, blank);
    std::string_view rest = blank == std::string_view::npos ? "" : item.substr(blank + 1);
    // The title sequence is written when output is a terminal, so redirected output stays free of
    // it. The text is an argument of printf, not part of its format, so percent signs in it print
    // as they are.
    if (iequals(word, "title")) return "[ -t 1 ] && printf '\\033]0;%s\\007' " + sh_quote(rest);
    if (iequals(word, "echo")) return "printf '%s\\n' " + sh_quote(rest);
    if (item.empty()) return ":";
    return std::string(item);
}

std::string script_of(std::string_view text, bool stay, const std::string& interpreter,
                      const Environment& env) {
    // Expansion comes before splitting, so a value that contains the joiner adds items. It also
    // uses the environment as it was at the start: a variable set by one item is not seen by
    // %NAME% in a later one.
    const std::string expanded = expand_variables(text, env);
    std::string_view rest = expanded;
    std::string script;
    // Each item gets a line of its own, so it starts after the previous one has ended, whatever
    // that one's status. The last item has no joiner after it, and substr with npos takes the
    // whole rest.
    while (true) {
        size_t joiner = rest.find(kJoiner);
        script += shell_line_of(rest.substr(0, joiner)) + "\n";
        if (joiner == std::string_view::npos) break;
        rest.remove_prefix(joiner + kJoiner.size());
    }
    // Without job control the session stays in the console's foreground group, as cmd does.
    if (stay) script += "exec " + sh_quote(interpreter) + " +m -i\n";
    return script;
}

struct Plan {
    std::vector<std::string> argv;
    bool detached = false;
};

// Example: through the shell, "start", "cmd", "/K", "dir" sets `detached` and `first` = 1; the
// size 4 equals 1 + 3, so the text becomes a script for the interpreter's -c. A list of another
// shape is run as it stands, less a leading "start".
Plan plan_of(const std::vector<std::string>& args, bool through_shell,
             const std::string& interpreter, const Environment& env) {
    Plan plan;
    size_t first = 0;
    // "start" counts just for a run through the shell, because `detached` is acted on there; in a
    // direct run it stays in the list as the program's name.
    if (through_shell && !args.empty() && iequals(args[0], "start")) {
        plan.detached = true;
        first = 1;
    }
    // The size test comes first and guards the indexing after it.
    const bool session = args.size() == first + 3 && iequals(args[first], "cmd") &&
                         (iequals(args[first + 1], "/K") || iequals(args[first + 1], "/C"));
    if (session) {
        bool stay = iequals(args[first + 1], "/K");
        plan.argv = {interpreter, "-c", script_of(args[first + 2], stay, interpreter, env)};
    } else {
        plan.argv.assign(args.begin() + static_cast<long>(first), args.end());
    }
    return plan;
}

int decode_status(int raw) {
    if (WIFEXITED(raw)) return WEXITSTATUS(raw);
    // Death by a signal gives a negative status, SIGKILL for instance -9, which keeps it apart
    // from exit codes 0 to 255.
    if (WIFSIGNALED(raw)) return -WTERMSIG(raw);
    return raw;
}

// Owns one started process until its status has been collected. If the object goes away before
// that, for example when `wait` throws, the destructor ends the process and its descendants, so a
// copy would end and close the same things twice.
class Child {
  public:
    Child(std::vector<std::string> argv, const Environment& env) {
        if (argv.empty()) throw LaunchError("nothing to run");
        std::vector<std::string> vars;
        for (const auto& [name, value] : env.entries()) vars.push_back(name + "=" + value);
        // These arrays point into the strings of `argv` and `vars`, which must therefore stay
        // alive and unchanged until the spawn call has returned.
        std::vector<char*> args = pointers(argv), envp = pointers(vars);
        posix_spawnattr_t attr;
        posix_spawnattr_init(&attr);
        // Blocked and ignored signals are inherited across exec. An empty mask and default actions
        // let the child react to Ctrl+C and broken pipes whatever this program has set for itself.
        sigset_t none, defaults;
        sigemptyset(&none);
        sigemptyset(&defaults);
        for (int sig : {SIGINT, SIGQUIT, SIGPIPE, SIGXFSZ}) sigaddset(&defaults, sig);
        posix_spawnattr_setsigmask(&attr, &none);
        posix_spawnattr_setsigdefault(&attr, &defaults);
        posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
        int rc = ::posix_spawnp(&pid_, args[0], nullptr, &attr, args.data(), envp.data());
        posix_spawnattr_destroy(&attr);
        if (rc != 0) fail(rc, argv[0]);
        // -1 on kernels without it: the wait then polls.
        pidfd_ = static_cast<int>(::syscall(SYS_pidfd_open, pid_, 0));
    }
    ~Child() {
        if (!reaped_) end_tree();
        if (pidfd_ >= 0) ::close(pidfd_);
    }
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;

    int wait() {
        // Reaping is the normal way out; poll merely decides when to look again. Without a pidfd
        // its entry is -1, which poll skips, and the 10 ms timeout takes its place. EINTR just
        // starts another round.
        while (!try_reap()) {
            pollfd fds[2] = {{signals_posix::interrupt_fd(), POLLIN, 0}, {pidfd_, POLLIN, 0}};
            if (::poll(fds, 2, pidfd_ >= 0 ? -1 : 10) < 0 && errno != EINTR) fail(errno, "poll");
            if (interrupt_pending()) {
                // Collects the status as well, so the destructor finds nothing left to end once
                // the exception is thrown.
                end_tree();
                throw_if_interrupted();
            }
            // The descriptor was readable with no interrupt pending. Left undrained, it would make
            // each later poll return at once and the loop would spin.
            if (fds[0].revents & POLLIN) signals_posix::drain_interrupt_fd();
        }
        return status_;
    }

  private:
    static std::vector<char*> pointers(std::vector<std::string>& texts) {
        std::vector<char*> out;
        for (auto& t : texts) out.push_back(t.data());
        out.push_back(nullptr);
        return out;
    }

    bool try_reap(int flags = WNOHANG) {
        int raw = 0;
        pid_t r;
        while ((r = ::waitpid(pid_, &raw, flags)) < 0 && errno == EINTR) {
        }
        if (r == 0) return false;
        // If waitpid fails there is no status to be had, so -1 stands in and the child counts as
        // reaped; that also stops the destructor from signalling a process id that may no longer
        // be ours.
        status_ = r < 0 ? -1 : decode_status(raw);
        reaped_ = true;
        return true;
    }

    // Each descendant before its own children, then the child itself.
    void end_tree() {
        // Descendants must be listed while the child still exists, since its orphans get another
        // parent and could not be traced from pid_. A failure here still leaves the child itself
        // to be killed below.
        try {
            for (ProcessId p : list_descendants(pid_)) terminate_process(p);
        } catch (const ProcessError&) {
        }
        ::kill(pid_, SIGKILL);
        // Flags of 0 make this wait block until the killed child is gone, leaving no zombie.
        try_reap(0);
    }

    pid_t pid_ = -1;
    int pidfd_ = -1;
    bool reaped_ = false;
    int status_ = 0;
};

}  // namespace

bool environment_ignores_case() {
    return false;
}

Environment Environment::current() {
    Environment env(false);
    for (char** e = environ; e && *e; ++e) {
        std::string_view entry = *e;
        size_t eq = entry.find('=');
        // Entries without a name or a separator are skipped. The first "=" splits the rest, so
        // "A=b=c" is A with the value "b=c".
        if (eq == std::string_view::npos || eq == 0) continue;
        env.set(entry.substr(0, eq), std::string(entry.substr(eq + 1)));
    }
    return env;
}

std::string default_interpreter() {
    return "/bin/sh";
}

int run_attached(const std::vector<std::string>& args, const Environment& env, bool through_shell,
                 const std::string& interpreter) {
    Plan plan = plan_of(args, through_shell, interpreter, env);
    if (!through_shell) return Child(plan.argv, env).wait();
    std::string line = sh_command_line(plan.argv);
    // The outer shell puts the session in the background and exits, so the wait returns without
    // its status. The destructor then sees a reaped child and leaves the session running.
    if (plan.detached) line += " </dev/null >/dev/null 2>&1 &";
    return Child({"/bin/sh", "-c", line}, env).wait();
}

}  // namespace platform
